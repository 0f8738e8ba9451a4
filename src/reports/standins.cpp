#include "reports/standins.h"

#include "common/appcontext.h"
#include "common/pathtext.h"
#include "common/rights.h"
#include "reports/systemdoc.h"

#include <QFile>

#include <acl/libacl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/acl.h>
#include <sys/stat.h>

namespace standin {

QString FlagToJaNein(qint32 flags, qint32 mask, bool invert)
{
    const bool set = (flags & mask) == mask;
    return set != invert ? QStringLiteral("Ja") : QStringLiteral("Nein");
}

QString GetBackendTypeName(qint32 code)
{
    switch (code) {
    case 0: return QStringLiteral("Win32 = 0");
    case 1: return QStringLiteral("Netware = 1");
    case 2: return QStringLiteral("Linux = 2");
    default: return {};
    }
}

QString GetProductName(qint32 code)
{
    static const char* const names[] = {
        "DvProductFaxLine",  "DvProductMailLine",  "DvProductDorvan",   "DvProductDorvanOne",    "DvProductDorvanPro",
        "DvProductDorvanMX", "DvProductDorvanDSL", "DvProductDorvanXL", "DvProductDorvanMobile", "DvProductDorvanHome"};
    if (code >= 1 && code <= 10)
        return QString::fromLatin1(names[code - 1]);
    return QStringLiteral("New Product");
}

namespace {

QString accessMaskToText(quint32 mask)
{
    if ((mask & 0x1F01FF) == 0x1F01FF)
        return QStringLiteral("Vollzugriff");
    static const std::pair<quint32, const char16_t*> rows[] = {
        {0x00001, u"Ordner auflisten /Daten lesen"},
        {0x00002, u"Dateien erstellen / Daten schreiben"},
        {0x00004, u"Ordner erstellen / Daten anhängen"},
        {0x00008, u"Erweiterte Attribute lesen"},
        {0x00010, u"Erweiterte Attribute schreiben"},
        {0x00020, u"Ordner durchsuchen / Datei ausführen"},
        {0x00040, u"Unterordner und Dateien löschen"},
        {0x00080, u"Attribute lesen"},
        {0x00100, u"Attribute schreiben"},
        {0x10000, u"Löschen"},
        {0x20000, u"Berechtigungen lesen"},
        {0x40000, u"Berechtigungen schreiben"},
        {0x80000, u"Besitzrechte übernehmen"},
    };
    QStringList lines;
    for (const auto& [bit, text] : rows)
        if ((mask & bit) == bit)
            lines << QString::fromUtf16(text);
    return lines.isEmpty() ? QStringLiteral("kein Zugriff") : lines.join(QStringLiteral("\r\n"));
}

QString userName(uid_t uid)
{
    if (const passwd* pw = ::getpwuid(uid))
        return QString::fromLocal8Bit(pw->pw_name);
    return QStringLiteral("SID: %1").arg(uid);
}

QString groupName(gid_t gid)
{
    if (const group* gr = ::getgrgid(gid))
        return QString::fromLocal8Bit(gr->gr_name);
    return QStringLiteral("SID: %1").arg(gid);
}

} // namespace

bool ReadWin32DirACL(const QString& path, QStringList& ACLList)
{
    const QByteArray native = QFile::encodeName(path);
    acl_t acl = ::acl_get_file(native.constData(), ACL_TYPE_ACCESS);
    if (!acl)
        return false;
    struct stat st
    {};
    const bool statted = ::stat(native.constData(), &st) == 0;
    // The mask entry limits named users, named groups and the owning group.
    int maskBits = 7;
    acl_entry_t entry;
    for (int id = ACL_FIRST_ENTRY; ::acl_get_entry(acl, id, &entry) == 1; id = ACL_NEXT_ENTRY) {
        acl_tag_t tag;
        if (::acl_get_tag_type(entry, &tag) == 0 && tag == ACL_MASK) {
            acl_permset_t set;
            if (::acl_get_permset(entry, &set) == 0)
                maskBits = (::acl_get_perm(set, ACL_READ) == 1 ? 4 : 0) | (::acl_get_perm(set, ACL_WRITE) == 1 ? 2 : 0)
                           | (::acl_get_perm(set, ACL_EXECUTE) == 1 ? 1 : 0);
        }
    }
    ACLList.clear();
    for (int id = ACL_FIRST_ENTRY; ::acl_get_entry(acl, id, &entry) == 1; id = ACL_NEXT_ENTRY) {
        acl_tag_t tag;
        acl_permset_t set;
        if (::acl_get_tag_type(entry, &tag) != 0 || tag == ACL_MASK || ::acl_get_permset(entry, &set) != 0)
            continue;
        int bits = (::acl_get_perm(set, ACL_READ) == 1 ? 4 : 0) | (::acl_get_perm(set, ACL_WRITE) == 1 ? 2 : 0)
                   | (::acl_get_perm(set, ACL_EXECUTE) == 1 ? 1 : 0);
        QString name;
        switch (tag) {
        case ACL_USER_OBJ: name = statted ? userName(st.st_uid) : QString(); break;
        case ACL_GROUP_OBJ:
            name = statted ? groupName(st.st_gid) : QString();
            bits &= maskBits;
            break;
        case ACL_OTHER: name = QStringLiteral("Jeder"); break;
        case ACL_USER:
        case ACL_GROUP: {
            void* q = ::acl_get_qualifier(entry);
            if (q) {
                name = tag == ACL_USER ? userName(*static_cast<uid_t*>(q)) : groupName(*static_cast<gid_t*>(q));
                ::acl_free(q);
            }
            bits &= maskBits;
            break;
        }
        default: continue;
        }
        quint32 mask = 0;
        if (bits & 4)
            mask |= 0x20089;
        if (bits & 2)
            mask |= 0x10156;
        if (bits & 1)
            mask |= 0x20;
        if (tag == ACL_USER_OBJ && mask)
            mask |= 0x1C0000;
        if (!(mask & 0x1F01FF))
            continue;
        ACLList << name << QStringLiteral("0") << accessMaskToText(mask);
    }
    ::acl_free(acl);
    return !ACLList.isEmpty();
}

bool ReadNwDirTrustees(const QString&, bool, QStringList& ACLList)
{
    ACLList = QStringList{QString()};
    return false;
}

void WriteResourcesSection(SystemDoc& doc)
{
    HtmlReport& r = doc.report();
    r.ReportBgColor = QStringLiteral("#99CCFF");
    r.ReportFontColor = QStringLiteral("#000000");
    r.ReportBorder = QStringLiteral("3");
    r.ReportFontSize = QStringLiteral("4");
    r.WriteHtmlTitleBar(HtmlReport::MakeHtmlAnchor(QStringLiteral("#resources")) + QStringLiteral(" Ressourcen ")
                        + doc.serverDescription() + HtmlReport::MakeHtmlLinkEnd());
    doc.WriteSectionNavBar(10, {}, {});
    r.ReportBgColor = QStringLiteral("#FFFFFF");
    r.ReportFontColor = QStringLiteral("#333399");
    r.ReportBorder = QStringLiteral("0");
    r.ReportFontSize = QStringLiteral("1");
    r.WriteHtmlRule();
    doc.state().SectionAnchor = r.SectionFileNames.value(10);
}

void InitSizeClasses() {}

QString FindRuleByFile(const QString&) { return {}; }

QString& ArcStatCurrentName()
{
    static QString name;
    return name;
}

} // namespace standin
