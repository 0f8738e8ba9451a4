/*
 * Decides what the logged-on user may do in a folder of the archive tree, and maps numeric archive
 * codes to folders and display names and folders back to codes. A folder is first turned into a
 * path relative to the tree's root; its access class is read from that text, and accessRights
 * turns the class into a bit mask. The code tables are built on first use and stay constant.
 * Everything else is worked out per call from the logon and the paths, which are held by reference
 * and must outlive the object.
 */
#include "dvhost/storerights.h"

#include "dvhost/dvconstants.h"
#include "dvhost/storelogon.h"
#include "dvhost/storepaths.h"

#include <QHash>

using namespace Qt::StringLiterals;

namespace {
// Folders directly below the root that classifyRel classes as Common, together with whatever lies
// below them. SYSTEM is not among them, so without the admin bit a folder there ends as None. A
// name added here opens its whole subtree to reading and creating for users whose rights are not
// 0.
const char* const kCommonFolders[] = {"common", "faxbox", "address",   "textmod", "web",     "groups",
                                      "forms",  "news",   "templates", "tvindex", "resource"};
} // namespace

bool StoreRights::isAdmin() const { return (m_logon.user.rights & DvUserRight::Admin) != 0; }

// Codes 0 to 20 and 1000 name fixed folders and ignore uid; 100 to 113 lie below the user's
// folder. With uid 12, code 101 gives user/12/in and 112 gives user/12/system/trash.
QString StoreRights::typeFolder(int code, const QString& uid)
{
    static const QHash<int, QString> common = {{0, {}},
                                               {1, u"user"_s},
                                               {2, u"common"_s},
                                               {3, u"faxbox"_s},
                                               {4, u"address"_s},
                                               {5, u"textmod"_s},
                                               {6, u"web"_s},
                                               {7, u"groups"_s},
                                               {8, u"forms"_s},
                                               {9, u"news"_s},
                                               {10, u"templates"_s},
                                               {11, u"forms/include"_s},
                                               {12, u"tvindex"_s},
                                               {13, u"SYSTEM"_s},
                                               {14, u"SYSTEM/DORVAN"_s},
                                               {15, u"SYSTEM/DORVAN/DOMAINS"_s},
                                               {16, u"SYSTEM/DORVAN/DOMAINS/NOSEND"_s},
                                               {17, u"SYSTEM/DORVAN/DOMAINS/YESSEND"_s},
                                               {18, u"SYSTEM/DORVAN/DOMAINS/AUTHDOMS"_s},
                                               {19, u"SYSTEM/DORVAN/DOMAINS/ETRNDOMS"_s},
                                               {20, u"SYSTEM/DORVAN/DVGRAB"_s},
                                               {1000, u"resource"_s}};
    if (auto it = common.find(code); it != common.end())
        return *it;
    static const QHash<int, QString> own = {
        {100, {}},          {101, u"in"_s},        {102, u"out"_s},          {103, u"textmod"_s},  {104, u"contacts"_s},
        {105, u"drafts"_s}, {106, u"address"_s},   {107, u"calendar"_s},     {108, u"$remind$"_s}, {109, u"tasks"_s},
        {110, u"links"_s},  {111, u"templates"_s}, {112, u"system/trash"_s}, {113, u"portal"_s}};
    // Code 100 has an empty entry because it is the user's folder itself: it must come out as
    // user/12, without a trailing slash, for typeOf to match it.
    if (auto it = own.find(code); it != own.end())
        return it->isEmpty() ? QString(QStringLiteral("user/") + uid)
                             : QString(QStringLiteral("user/") + uid + QLatin1Char('/') + *it);
    return QStringLiteral("\x01"); // matches no folder
}

QString StoreRights::typeName(int code)
{
    static const QHash<int, QString> names = {{0, u"Archive"_s},
                                              {1, u"Benutzer"_s},
                                              {2, u"Allgemein"_s},
                                              {3, u"Faxbox"_s},
                                              {4, u"Adressbuch"_s},
                                              {5, u"Textbausteine"_s},
                                              {6, u"Web"_s},
                                              {7, u"Gruppen"_s},
                                              {8, u"Formulare"_s},
                                              {9, u"News"_s},
                                              {10, u"Vorlagen"_s},
                                              {11, u"Include"_s},
                                              {12, u"TV-Index"_s},
                                              {13, u"System"_s},
                                              {14, u"Dorvan"_s},
                                              {15, u"Domains"_s},
                                              {16, u"Nicht erlaubte Domains"_s},
                                              {17, u"Erlaubte Domains"_s},
                                              {18, u"Authentifizierungs Domains"_s},
                                              {19, u"ETRN Domains"_s},
                                              {20, u"Grabbing"_s},
                                              {1000, u"Ressourcen"_s},
                                              {101, u"Eingang"_s},
                                              {102, u"Ausgang"_s},
                                              {103, u"Textbausteine"_s},
                                              {104, u"Kontakte"_s},
                                              {105, u"Entwürfe"_s},
                                              {106, u"Adressen"_s},
                                              {107, u"Kalender"_s},
                                              {108, u"Erinnerungen"_s},
                                              {109, u"Aufgaben"_s},
                                              {110, u"Links"_s},
                                              {111, u"Vorlagen"_s},
                                              {112, u"Papierkorb"_s},
                                              {113, u"Portal"_s}};
    // A code without an entry, 100 among them, gives an empty string.
    return names.value(code);
}

// Matches whole paths, ignoring case: user/12/in is 101, but a folder below it such as
// user/12/in/old is untyped and gives -1.
int StoreRights::typeOf(const QString& folder) const
{
    const auto rel = m_paths.realRelToRoot(FolderAnchors::Frame(FolderAnchors::Frame::noFolder, folder));
    if (!rel)
        return -1;
    // A fixed folder added to typeFolder needs its code here too, or typeOf answers -1 for it. A
    // new per-user code also needs the bound 113 of the loop further down raised, or it is
    // recognised in the logged-on user's tree alone.
    static const int codes[] = {0,  1,  2,  3,    4,   5,   6,   7,   8,   9,   10,  11,  12,  13,  14,  15,  16,  17,
                                18, 19, 20, 1000, 100, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 111, 112, 113};
    for (int code : codes)
        if (rel->compare(typeFolder(code, m_paths.uidText()), Qt::CaseInsensitive) == 0)
            return code;
    // Every user's tree has the same typed archives: none of them is deleted or renamed by another.
    // Only the first two names matter: a folder thousands deep is not taken apart for them.
    const qsizetype first = rel->indexOf(QLatin1Char('/'));
    // A slash at index 4 proves the text is long enough for first(4), so that test has to come
    // first.
    if (first == 4 && QStringView(*rel).first(4).compare(u"user", Qt::CaseInsensitive) == 0) {
        const qsizetype second = rel->indexOf(QLatin1Char('/'), first + 1);
        // For user/12/in, first is 4 and second is 7, so mid(5, 2) yields 12. For user/12 there is
        // no second slash, and the length -1 takes the rest, which then matches code 100.
        const QString uid = rel->mid(first + 1, second < 0 ? -1 : second - first - 1);
        for (int code = 100; code <= 113; ++code)
            if (rel->compare(typeFolder(code, uid), Qt::CaseInsensitive) == 0)
                return code;
    }
    return -1;
}

AccessClass StoreRights::classify(const FolderAnchors::Frame& held) const
{
    if (m_logon.user.rights == 0)
        return AccessClass::None;
    // Answered without looking at the folder, so Admin does not say that it lies in the tree; a
    // caller that depends on that must ask inArchiveTree itself.
    if (isAdmin())
        return AccessClass::Admin;
    return classifyRel(m_paths.realRelToRoot(held));
}

// Runs the same checks in the same order as classify. A change to one belongs in the other, or a
// folder's class would depend on how it was opened.
AccessClass StoreRights::classifyAsFound(const FolderAnchors::Frame& got) const
{
    if (m_logon.user.rights == 0)
        return AccessClass::None;
    if (isAdmin())
        return AccessClass::Admin;
    return classifyRel(m_paths.realRelToRootAsFound(got));
}

// Works on text alone, so rel must come from a lookup that has already resolved the folder.
AccessClass StoreRights::classifyRel(const std::optional<QString>& rel) const
{
    if (!rel)
        return AccessClass::None;
    // The root and the folder holding the users' trees may be read and scanned, but nothing can be
    // created in them through this class.
    if (rel->isEmpty() || rel->compare(u"user", Qt::CaseInsensitive) == 0)
        return AccessClass::Container;
    const QString own = QStringLiteral("user/") + m_paths.uidText();
    // A negative user id gets no own tree, even where the path matches the uid text; Container and
    // Common remain possible for it.
    if (m_logon.user.id >= 0 && (rel->compare(own, Qt::CaseInsensitive) == 0 || StorePaths::isBelowAsText(*rel, own)))
        return AccessClass::Own;
    for (const char* c : kCommonFolders) {
        const QString cf = QLatin1String(c);
        if (rel->compare(cf, Qt::CaseInsensitive) == 0 || StorePaths::isBelowAsText(*rel, cf))
            return AccessClass::Common;
    }
    // Another user's tree ends here: with uid 12, user/13/in is neither below user/12 nor in a
    // common folder.
    return AccessClass::None;
}

// SetOwner is granted to Admin alone. Common has Create but not Write, Modify or Delete.
qint32 StoreRights::accessRights(AccessClass c)
{
    using namespace DvAccess;
    switch (c) {
    case AccessClass::Admin: return Read | Write | Create | Delete | SetOwner | Scan | Modify;
    case AccessClass::Own: return Read | Write | Create | Delete | Scan | Modify;
    case AccessClass::Common: return Read | Create | Scan;
    case AccessClass::Container: return Read | Scan;
    case AccessClass::None: return 0;
    }
    // Reached when c holds a value outside the enumerators, and then grants nothing.
    return 0;
}

bool StoreRights::mayChangeStructure(const QString& folder) const
{
    // Record files and folders outside the tree are nobody's to change, an administrator's neither.
    if (!m_paths.inArchiveTree(FolderAnchors::Frame(FolderAnchors::Frame::noFolder, folder)))
        return false;
    // NoArchiveProperties is a right that takes away: once set, it denies the owner, while an
    // administrator is not tested for it. Common is refused here despite its Create bit.
    return isAdmin()
           || (classify(FolderAnchors::Frame(FolderAnchors::Frame::noFolder, folder)) == AccessClass::Own
               && (m_logon.user.rights & DvUserRight::NoArchiveProperties) == 0);
}

bool StoreRights::mayEditRules(const QString& folder) const
{
    // A rule file outside the tree, reached through a planted record or link, is nobody's either.
    if (!m_paths.inArchiveTree(FolderAnchors::Frame(FolderAnchors::Frame::noFolder, folder)))
        return false;
    // NoDistributionRules is independent of NoArchiveProperties, so an owner may be barred from
    // editing rules and still change the structure, or the other way round.
    return isAdmin()
           || (classify(FolderAnchors::Frame(FolderAnchors::Frame::noFolder, folder)) == AccessClass::Own
               && (m_logon.user.rights & DvUserRight::NoDistributionRules) == 0);
}
