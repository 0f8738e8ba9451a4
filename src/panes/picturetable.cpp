/*
 * Holds the picture lists of the window and its panes and works out which picture an archive gets.
 * SystemArchiveTable::Init collects the identifiers of the system archives in upper case; classify
 * then compares an archive with them and returns a class that, added to ArchiveIconBase, is a
 * position in kArchive. Init has to run before classify, because a prefix entry that is still
 * empty is a prefix of every identifier. The order of kArchive, the type codes and the class
 * numbers depend on one another.
 */
#include "panes/picturetable.h"

#include "common/pathtext.h"
#include "dvhost/dvserver.h"

#include <QDir>
#include <QStringList>

using namespace Qt::StringLiterals;

namespace PictureTable {

namespace {

constexpr std::array<PictureEntry, 32> kToolBar{{
    {u"Save", u"IconSave"},
    {u"New", u"IconNew"},
    {u"Back", u"IconBack"},
    {u"Print", u"IconPrint"},
    {u"Copy", u"IconCopy"},
    {u"Cut", u"IconCut"},
    {u"Paste", u"IconPaste"},
    {u"Hdisk", u"IconHd"},
    {u"Fdisk", u"IconFd"},
    {u"Cdisk", u"IconCd"},
    {u"RemDrv", u"IconRemDrv"},
    {u"Netwrk", u"IconNw"},
    {u"NwNBH", u"IconNwNBH"},
    {u"Refresh", u"IconRefresh"},
    {u"Options", u"IconTools"},
    {u"Properties", u"IconProperties2"},
    {u"Delete", u"IconDelete"},
    {u"Index", u"IconFile"},
    {u"DspIndex", u"DspIndex"},
    {u"NewFolder", u"IconNewFolder"},
    {u"FolderIndex", u"IconIndexSmall"},
    {u"ArchiveTree", u"AArchive"},
    {u"Filter", u"IconFilter"},
    {u"Link", u"ILink"},
    {u"AddrImp", u"AddrImport"},
    {u"AddrExp", u"AddrExport"},
    {u"Warning", u"IconWarning"},
    {u"NotePad", u"NotePad"},
    {u"UserHome", u"IconGroup"},
    {u"ObjStat", u"IconStat"},
    {u"ObjDoc", u"IconDoc"},
    {u"ALink", u"ALinks"},
}};

// Positions count from 1: class 0 gives 5, AArchive, class 30 gives 35, AUserRootRem, and the
// message pictures start at 36, IUnknown. An entry put in the middle shifts the later ones away
// from the markers in the header. A list shorter than the array size still compiles and leaves
// null pointers at the end.
constexpr std::array<PictureEntry, 66> kArchive{{
    {u"FolderClosed", u"IconFolderClosed"},
    {u"FolderOpen", u"IconFolderOpen"},
    {u"FolderBack", u"IconBack"},
    {u"File", u"IconFile"},
    {u"AArchive", u"AArchive"},
    {u"AUserRoot", u"IconArc"},
    {u"ACommon", u"ACommon"},
    {u"AFaxBox", u"IconArc"},
    {u"AAddress", u"IconArc"},
    {u"ATextModules", u"IconArc"},
    {u"AWeb", u"IconArc"},
    {u"AGroups", u"IconArc"},
    {u"AForms", u"IconArc"},
    {u"ANews", u"ANews"},
    {u"ATemplates", u"IconArc"},
    {u"AFormsInclude", u"IconArc"},
    {u"ATVIndex", u"IconArc"},
    {u"AMyDorvan", u"AMyDorvan"},
    {u"AIn", u"AIn"},
    {u"AOut", u"AOut"},
    {u"APTextModules", u"IconArc"},
    {u"AContacts", u"IconArc"},
    {u"ADrafts", u"ADrafts"},
    {u"APAddress", u"IconArc"},
    {u"ACal", u"ACal"},
    {u"ARemind", u"ARemind"},
    {u"ATasks", u"ATasks"},
    {u"ALinks", u"ALinks"},
    {u"APTemplates", u"IconArc"},
    {u"ATrash", u"ATrash"},
    {u"APPortal", u"IconArc"},
    {u"AProject", u"AProject"},
    {u"APNews", u"ANews"},
    {u"APSpam", u"ASpam"},
    {u"AUserRootRem", u"IconArcRemAcc"},
    {u"IUnknown", u"IUnknown"},
    {u"IAddress", u"IAddress"},
    {u"IMail", u"IMail"},
    {u"IFax", u"IFax"},
    {u"ISMS", u"ISMS"},
    {u"IVoiceMail", u"IVoiceMail"},
    {u"IDMail", u"IDMail"},
    {u"ITermin", u"ITermin"},
    {u"ILink", u"ILink"},
    {u"IVideo", u"IVideo"},
    {u"IAudio", u"IAudio"},
    {u"ITvProg", u"ITVProg"},
    {u"ITask", u"ITask"},
    {u"IMailAtt", u"IMailAtt"},
    {u"IDocument", u"IDocument"},
    {u"INote", u"INote"},
    {u"ISysMsg", u"ISysMsg"},
    {u"ISysInfo", u"ISysInfo"},
    {u"IModStart", u"IModStart"},
    {u"IModTerm", u"IModTerm"},
    {u"IDFML", u"IDFML"},
    {u"IRoutEn", u"IconEnabled"},
    {u"IRoutDi", u"IconDisabled"},
    {u"IForwarding", u"IconForwarding"},
    {u"IXMedia", u"IconXMedia"},
    {u"IAutoReply", u"IconAutoReply"},
    {u"INewMessage", u"IconNewMessage"},
    {u"IMisc", u"IconMisc"},
    {u"INewStreamTag", u"IconNewStreamTag"},
    {u"IGeneral", u"IconGeneral"},
    {u"IStdEXE", u"IStdExe"},
}};

constexpr std::array<PictureEntry, 4> kFiles{{
    {u"FolderClosed", u"IconFolderClosed"},
    {u"FolderOpen", u"IconFolderOpen"},
    {u"FolderBack", u"IconBack"},
    {u"SimpleFile", u"SimpleFileIcon"},
}};

constexpr std::array<PictureEntry, 3> kColumns{{
    {u"ArrowUp", u"ArrowUp"},
    {u"ArrowDown", u"ArrowDown"},
    {u"ArrowNo", u"ArrowNo"},
}};

} // namespace

std::span<const PictureEntry> ToolBarIcons() { return kToolBar; }
std::span<const PictureEntry> MOXSmallArchiveIcons() { return kArchive; }
std::span<const PictureEntry> FSSmallIcons() { return kFiles; }
std::span<const PictureEntry> ColIcons() { return kColumns; }

QStringList AllPictureNames()
{
    QStringList names;
    for (auto list : {ToolBarIcons(), MOXSmallArchiveIcons(), FSSmallIcons(), ColIcons()})
        for (const PictureEntry& e : list)
            names.append(QString::fromUtf16(e.picture));
    // Pictures given to buttons and windows directly.
    for (const char16_t* extra : {u"IconProperties", u"IconBrws", u"Locked", u"IMoxArcRoot", u"IMOXArcSub",
                                  u"IMOXArcData", u"IMOXArcAddr", u"IMOXArcOff", u"ExtAppIcon", u"CurFileIcon"})
        names.append(QString::fromUtf16(extra));
    // Several keys share a picture, such as IconArc, and the lists overlap; the first mention
    // keeps its place.
    names.removeDuplicates();
    return names;
}

} // namespace PictureTable

void SystemArchiveTable::Init(const ArchiveIdOfType& lookup)
{
    const QString sep = QDir::separator();
    // Position 12 is type code 12 and position 13 is type code 100, up to 113 at position 26.
    for (int p = 0; p <= 26; ++p) {
        // Cleared first, so that a second Init does not keep an archive the lookup no longer
        // finds.
        m_entries[size_t(p)].clear();
        if (auto id = lookup(typeCodeAt(p)))
            m_entries[size_t(p)] = RemoveBackslash(*id).toUpper();
    }
    const auto prefix = [&](int type, const QString& tail) -> QString {
        const auto id = lookup(type);
        // Without that archive the entry is only the tail, which no identifier starts with.
        return (AddBackslash(id.value_or(QString())) + tail).toUpper();
    };
    // The three prefixes hang below the archives of type codes 0 and 100, whose own identifiers
    // are at positions 0 and 13.
    m_entries[ResourceProjectIndex] = prefix(0, u"resource"_s + sep + u"project"_s);
    m_entries[SystemNewsIndex] = prefix(100, u"system"_s + sep + u"news"_s);
    m_entries[SystemSpamIndex] = prefix(100, u"system"_s + sep + u"spam"_s);
}

void SystemArchiveTable::Init(const DvServer& session)
{
    // An archive or identifier that cannot be had becomes nullopt, so a failed call is treated
    // like an archive the server does not have.
    Init([&session](int type) -> std::optional<QString> {
        auto archive = session.GetArchiveByType(type);
        if (!archive)
            return std::nullopt;
        auto id = archive->id();
        if (!id)
            return std::nullopt;
        return *id;
    });
}

int SystemArchiveTable::classify(const QString& archiveId, bool hasAccessIni) const
{
    const QString id = archiveId.toUpper();
    // Whole identifiers are compared first, over all 30 entries, so a system archive that lies
    // below a prefix folder keeps its own class. The lowest position wins when two entries are
    // equal.
    for (int p = 0; p < kEntries; ++p) {
        // Without the test for empty, an empty identifier would match the first type code that has
        // no archive.
        if (!m_entries[size_t(p)].isEmpty() && m_entries[size_t(p)] == id)
            return p;
    }
    // These catch the archives below the three folders; the folders themselves were already found
    // by the loop above.
    for (int p : {ResourceProjectIndex, SystemNewsIndex, SystemSpamIndex}) {
        if (id.startsWith(m_entries[size_t(p)]))
            return p;
    }
    // Class 30 leads to AUserRootRem. Class 1 is also the class of the archive with type code 1,
    // so an ordinary archive gets the AUserRoot picture.
    return hasAccessIni ? 30 : 1;
}
