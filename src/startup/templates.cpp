/*
 * Loads the form names of the chosen design from its ini file and puts the dialogs' option
 * structures back to their start values. LoadDesignTemplates scans the file line by line and
 * stores what it finds in options.mailArchive.templates, driven by a table that pairs section
 * headers with members. InitDefaultOptions replaces most option groups with fresh ones, copies the
 * matching values over from the settings, and saves a few fields, the templates among them, across
 * the replacement. It also fills empty output paths in the settings before it starts the
 * interchange timer.
 */
#include "common/pathtext.h"
#include "mailarchive/importoptions.h"
#include "operations/maintenanceoptions.h"
#include "panes/paneoptions.h"
#include "platform/fs/filesystem.h"
#include "rights/rightsoptions.h"
#include "startup/startup.h"
#include "startup/startuphost.h"

using namespace Qt::StringLiterals;

namespace {

// Ties a section header of the design file to the member it fills and to the name used when that
// file cannot be opened.
struct TemplateSection
{
    QString header;
    QString DesignTemplates::*variable;
    QString defaultName;
};

// The default names apply only when the file cannot be opened. A section that an opened file
// leaves out keeps the value its member had before.
const TemplateSection kSections[] = {
    {u"[TreeIndex]"_s, &DesignTemplates::TreeIndexTemplate, u"StdMoxDeskTreeIndexForm.htm"_s},
    {u"[MessageIndexByDate]"_s, &DesignTemplates::IndexByDateTemplate, u"StdMoxDeskIndexForm.htm"_s},
    {u"[MessageIndexBySubject]"_s, &DesignTemplates::IndexBySubjectTemplate, u"StdMoxDeskIndex2Form.htm"_s},
    {u"[MessageIndexByAddress]"_s, &DesignTemplates::IndexByAddressTemplate, u"StdMoxDeskIndex3Form.htm"_s},
    {u"[MessageIndexByThread]"_s, &DesignTemplates::IndexByThreadTemplate, u"StdMoxDeskIndex4Form.htm"_s},
    {u"[Messages]"_s, &DesignTemplates::MailFormTemplate, u"StdMoxDeskMailForm.htm"_s},
    {u"[Fax]"_s, &DesignTemplates::FaxFormTemplate, u"StdMoxDeskFaxForm.htm"_s},
    {u"[Voice]"_s, &DesignTemplates::VoiceMailFormTemplate, u"StdMoxDeskVoiceMailForm.htm"_s},
    {u"[ExcelAddrSheet]"_s, &DesignTemplates::ExcelAddressSheet, u"StdMoxDeskAddressSheet.xls"_s},
    {u"[ExcelUserSheet]"_s, &DesignTemplates::ExcelUserListSheet, u"StdMoxDeskUserListSheet.xls"_s},
};

// A form entry is looked for in at most this many lines after its section header; one on the
// twelfth line is not found.
constexpr int kFormLineReach = 11;

// The whole trimmed line must equal a header, ignoring case: " [fax] " is found, "[Fax] x" is not.
// Returns null for any other line.
const TemplateSection* sectionOf(const QString& line)
{
    const QString t = line.trimmed();
    for (const TemplateSection& s : kSections)
        if (t.compare(s.header, Qt::CaseInsensitive) == 0)
            return &s;
    return nullptr;
}

} // namespace

void Startup::LoadDesignTemplates()
{
    DesignTemplates& t = m_ctx.options.mailArchive.templates;
    const QString path = AddBackslash(settings().DesignPath) + settings().ArchiveDesign + u".ini"_s;
    auto stream = FileSystem::OpenTextFile(path, TextStream::ForReading, false);
    // Without a readable design file all ten members get their default names, so nothing of an
    // earlier design remains.
    if (!stream) {
        for (const TemplateSection& s : kSections)
            t.*s.variable = s.defaultName;
        return;
    }
    // A line that stopped a search because it opens a section is looked at as a section line itself.
    std::optional<QString> pending;
    // Testing pending as well as the end of the stream lets a header that was the file's last line
    // still be handled.
    while (pending || !stream->AtEndOfStream()) {
        QString line;
        if (pending) {
            line = *pending;
            pending.reset();
        } else {
            auto read = stream->ReadLine();
            if (!read)
                break;
            line = *read;
        }
        const TemplateSection* section = sectionOf(line);
        if (!section)
            continue;
        for (int n = 0; n < kFormLineReach && !stream->AtEndOfStream(); ++n) {
            auto read = stream->ReadLine();
            if (!read)
                break;
            const QString& candidate = *read;
            if (candidate.startsWith(u'[')) {
                pending = candidate;
                break;
            }
            // A key is compared without its surrounding blanks and without case, and the value
            // begins after the first equals sign: " Form = a=b.htm" gives "a=b.htm". A line with
            // just "form" stores an empty name. The first form entry ends the search for this
            // section.
            const qsizetype eq = candidate.indexOf(u'=');
            const QString key = eq < 0 ? candidate : candidate.left(eq);
            if (key.trimmed().compare(u"form", Qt::CaseInsensitive) == 0) {
                t.*section->variable = eq < 0 ? QString() : candidate.mid(eq + 1).trimmed();
                break;
            }
        }
    }
    (void)stream->Close();
}

void Startup::InitDefaultOptions()
{
    Options& o = m_ctx.options;
    const Settings& st = settings();
    const QString docs = session().MyDocumentsFolder;
    // Every dialog variable starts afresh; choices of an earlier session do not carry over.
    o.common = CommonOptions{};
    *o.mainWindow = MainWindowOptions{};
    *o.panes = PaneOptions{};
    o.panes->MailArcFilesHidden = st.HideMailArcHelperFiles;
    // These three flags have to outlive the replacement of copyMove below; the settings dialog
    // writes the first two when its values are applied.
    const bool dstNum = o.copyMove.CopyDstNum;
    const bool delArcs = o.copyMove.CopyDelArcs;
    const bool deleteDirs = o.copyMove.FSDeleteDirs;
    o.copyMove = CopyMoveOptions{};
    o.copyMove.CopyDstNum = dstNum;
    o.copyMove.CopyDelArcs = delArcs;
    o.copyMove.FSDeleteDirs = deleteDirs;
    // The properties group is not replaced as a whole; just these two folders are set and its
    // other fields keep their values.
    o.properties.SaveTextFolder = docs;
    o.properties.TextFileFolder = docs;
    // Taken as copies, because assigning a fresh MailArchiveOptions below would otherwise wipe the
    // templates already read from the design file.
    const DesignTemplates templates = o.mailArchive.templates;
    const bool makeIdx = o.mailArchive.CopyMakeIdx;
    o.mailArchive = MailArchiveOptions{};
    o.mailArchive.templates = templates;
    o.mailArchive.CopyMakeIdx = makeIdx;
    o.mailArchive.MailArcCopyRight = st.ArchiveFormCopyRight;
    o.mailArchive.MailArcComment = st.ArchiveFormComment;
    *o.import = ImportOptions{};
    *o.maintenance = MaintenanceOptions{};
    o.reports = ReportOptions{};
    o.addressBook = AddressBookOptions{};
    // The option fields are 16 bits wide, so the codes are narrowed here; the export codes 1 to 4
    // and import codes 5 to 7 of the settings dialog fit.
    o.addressBook.AddrExportFormat = qint16(st.AddressExportFormat);
    o.addressBook.AddrImportFormat = qint16(st.AddressImportFormat);
    o.addressBook.UserExportFormat = qint16(st.UserListExportFormat);
    o.addressBook.AddrCsvSeparator = st.CSVSeparator;
    o.addressBook.AddrNabSeparator = st.NABSeparator;
    o.addressBook.UserCsvSeparator = st.UserListSeparator;
    *o.rights = RightsOptions{};
    o.rights->ACLExportFolder = docs;

    Settings& files = settings();
    const QString base = AddBackslash(docs);
    const std::pair<QString Settings::*, QString> outputs[] = {
        {&Settings::LastDocFile, base + u"SysDokumentation.htm"_s},
        {&Settings::LastExpFile, base + u"ArcTree.csv"_s},
        {&Settings::LastImpFile, base + u"ArcTree.csv"_s},
        {&Settings::LastArcStatFile, base + u"ArcStatistik.htm"_s},
        {&Settings::LastMsgStatFile, base + u"MsgStatistik.htm"_s},
        {&Settings::LastMailExportFile, base},
    };
    // A path the settings already hold is kept. With an empty LastExpFile the result is
    // ArcTree.csv in the documents folder, while LastMailExportFile gets the bare folder.
    for (const auto& [member, value] : outputs)
        if ((files.*member).isEmpty())
            files.*member = value;

    m_host.StartInterchangeTimer();
    m_sendStatus.InitSendStatusTable();
}
