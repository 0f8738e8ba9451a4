/*
 * Writes the documentation or statistics report as HTML, line by line, to a file of its own or to
 * a borrowed device. OpenHtmlReport opens the file and writes the page head and title bars, the
 * table, row and list primitives add the content, and CloseHtmlReport writes the footer and lets
 * the stream go. Page output ends in writeLine, which sends it to m_stream. The look comes from
 * the shared Report* members, read at the moment of each call, so a caller sets them before the
 * primitive they are meant for. In a multi-part report the main file must be opened and
 * InitDocSections run before a continuation file, whose name is built from both.
 */
#include "reports/htmlreport.h"

#include "common/appcontext.h"
#include "common/errorlog.h"
#include "platform/core/appinfo.h"
#include "platform/core/chandles.h"
#include "platform/fs/fileio.h"
#include "platform/fs/fserror.h"
#include "platform/text/cp1252.h"
#include "platform/text/vbformat.h"
#include "platform/ui/uiport.h"
#include "reports/htmlescape.h"

#include <QFile>
#include <QFileInfo>
#include <QIODevice>

#include <cerrno>
#include <unistd.h>

namespace {

// Indexed by section number, in step with kSectionAnchors. A new section needs an entry at the
// same position in both arrays: one left out still compiles and leaves a null pointer at the end.
constexpr const char16_t* kSectionTitles[HtmlReport::SectionCount] = {
    u"Site Informationen",
    u"Benutzerliste",
    u"Archiv-Struktur",
    u"Archiv-Zugriffsrechte (ACL)",
    u"Archive",
    u"Nicht erlaubte Domains",
    u"Erlaubte Domains",
    u"Authentifizierungs Domains",
    u"ETRN Domains",
    u"Grabbing Server Postfächer",
    u"Ressourcen",
};

// The leading "#" marks an in-page target for MakeHtmlLink, while MakeHtmlAnchor strips it, so one
// string serves both ends of a link.
constexpr const char16_t* kSectionAnchors[HtmlReport::SectionCount] = {
    u"#siteprop", u"#usrlist", u"#arctree", u"#arcacl",   u"#arcprop",   u"#denydom",
    u"#permdom",  u"#authdom", u"#etrndom", u"#grabpop3", u"#resources",
};

QString cellText(const HtmlText& text)
{
    // An empty text still puts a blank into the cell. Otherwise only the umlauts are left to do
    // here: html() is already markup, and escaping its "&" again would show the entities as text.
    return text.html().isEmpty() ? QStringLiteral(" ") : EscapeUmlautsOf(text.html());
}

// A relative link to a file beside the report.
QString fileHref(const QString& name) { return HtmlAttributeText(PercentEncodeHrefSegment(name)); }

} // namespace

// Copies what the report needs out of the context, so later changes to the settings or the session
// do not reach a running report. env.ui is only a pointer, and env.today is left as it was.
void FillReportEnvironment(AppContext& ctx, ReportEnvironment& env)
{
    env.MultiPartFiles = ctx.settings.MultiPartFiles;
    env.ArchiveFormCopyRight = ctx.settings.ArchiveFormCopyRight;
    // The program's own version: the stored one is only written when it changes.
    env.MajorVersion = AppInfo::versionMajor();
    env.MinorVersion = AppInfo::versionMinor();
    const DvServer& session = ctx.session.DvSession;
    env.ServerDescription = session.isNull() ? QString() : session.Description().value_or(QString());
    // Cleared first: without a session or a current user nothing below assigns it, and a reused
    // environment would keep the former name.
    env.UserName.clear();
    if (!session.isNull())
        if (auto user = session.CurrentUser())
            env.UserName = user->Name().value_or(QString());
    env.BatchMode = ctx.session.BatchMode;
    env.ui = ctx.ui;
}

HtmlReport::HtmlReport() { SetReportStyleDefaults(); }

// Delegates to the default constructor, so the style defaults and column presets are in place here
// too.
HtmlReport::HtmlReport(AppContext& ctx)
    : HtmlReport()
{
    FillReportEnvironment(ctx, env);
}

// A report file still open is closed along with m_file, but gets no footer; only CloseHtmlReport
// writes that.
HtmlReport::~HtmlReport() = default;

// Both numbers count from 1: the first picks the preset for a table of that many columns, the
// second the column in it. colWidth(4, 2) is m_colWidths[3][1], "5%" by default. The reference is
// there to be assigned to.
QString& HtmlReport::colWidth(int columns, int column)
{
    if (columns < 1 || columns > 7 || column < 1 || column > columns) {
        // Writes to a preset that does not exist go nowhere.
        m_noColWidth.clear();
        return m_noColWidth;
    }
    return m_colWidths[columns - 1][column - 1];
}

// Reading outside the presets gives an empty width, where the overload above hands out a scratch
// string to write to.
QString HtmlReport::colWidth(int columns, int column) const
{
    if (columns < 1 || columns > 7 || column < 1 || column > columns)
        return {};
    return m_colWidths[columns - 1][column - 1];
}

// Drops the report's own file first, without a footer. The device is borrowed: it must already be
// open for writing and stay alive until it is detached or the report is closed.
void HtmlReport::attachStream(QIODevice* device)
{
    m_file.reset();
    m_stream = device;
}

void HtmlReport::detachStream()
{
    // With a file of the report's own, m_stream points at that file and must stay; only a borrowed
    // device is forgotten.
    if (!m_file)
        m_stream = nullptr;
}

// OpenHtmlReport sets colours, border, size and current width again for each file. Font face,
// alignment and the column presets keep the values from here until someone changes them.
void HtmlReport::SetReportStyleDefaults()
{
    ReportBgColor = QStringLiteral("#99CCFF");
    ReportFontColor = QStringLiteral("#000000");
    ReportBorder = QStringLiteral("1");
    ReportFontSize = QStringLiteral("4");
    ReportFontFace = QStringLiteral("Arial");
    ReportTableWidth2 = QStringLiteral("100%");
    ReportTableWidth1 = QStringLiteral("100%");
    // ReportTableWidth is the one the primitives read; the two numbered widths are the stock it is
    // set from, the first for the title bar and the second for the body.
    ReportTableWidth = ReportTableWidth2;
    ReportAlign = QStringLiteral("left");
    SetColWidths1();
    SetColWidths2();
    SetColWidths4();
    SetColWidths5();
    SetColWidths7();
}

// Returns false when the user keeps an existing file or when the file can't be opened. After a
// refusal the stream in use before is untouched; after a failed opening it is already gone. The
// title follows the kind passed in, so a continuation call has to pass it again.
bool HtmlReport::OpenHtmlReport(const QString& path, bool noQuestion, int kind, bool isMainFile, int sectionIndex)
{
    DocMultiPart = env.MultiPartFiles;

    // Only the main file is asked about; continuation files overwrite whatever lies at their
    // names.
    if (isMainFile) {
        ReportKind = kind;
        if (!noQuestion && QFileInfo::exists(path)) {
            // A batch run overwrites an existing file without the question.
            if (!env.BatchMode) {
                UiPort* ui = env.ui;
                // Without anyone to ask, the existing file is kept.
                const int answer = ui ? ui->msgBox(QStringLiteral("Eine Dokumentationsdatei ") + path
                                                       + QStringLiteral(" existiert bereits.\r\nDatei überschreiben ?"),
                                                   VbMsg::YesNo | VbMsg::Question | VbMsg::DefaultButton2,
                                                   QStringLiteral("Dokumentation schreiben"))
                                      : int(VbMsg::No);
                if (answer != VbMsg::Yes)
                    return false;
            }
        }
    }

    QString file = path;
    QString suffix;
    // In a single-file report each call takes the path as given. A continuation in a multi-part
    // report takes its name from the base instead: with "/tmp/doc.html" as the main file, section
    // 3 goes to "/tmp/doc_003.html".
    if (!DocMultiPart || isMainFile) {
        ReportBaseName = path;
        suffix = env.ServerDescription;
    } else {
        file = GetSectionFilePath(ReportBaseName, sectionIndex);
        suffix = QStringLiteral("Fortsetzung");
    }

    // Whatever was open is replaced; its footer is not written.
    m_file.reset();
    // m_stream pointed into the file just destroyed, so it must not outlive it. If the opening
    // below fails, it stays null and later primitives write nothing.
    m_stream = nullptr;

    // Written section by section as the report runs, at the file the user named and agreed to have
    // overwritten, outside the server tree: the safe writer replaces a file whole in one call, which
    // does not fit a report that grows over the whole run and is split into files as it goes.
    auto opened = FileIo::openOutput(file);
    // Holds the descriptor until the QFile has taken it over, so the failure return below closes
    // it.
    UniqueFd fd = opened ? std::move(*opened) : UniqueFd();
    auto handle = std::make_unique<QFile>();
    // The order of the tests matters: without a descriptor, handle->open is not tried. An error of
    // the second step has no DvError of its own and is logged as a device error.
    if (!opened || !handle->open(fd.get(), QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
        const DvError failure = opened ? FsError::make(FsError::DeviceIo) : opened.error();
        WriteErrorLog(QString(QStringLiteral("HTML-File ") + path), failure.number, failure.text, 0);
        return false;
    }
    fd.release(); // the file closes it now
    m_file = std::move(handle);
    m_stream = m_file.get();

    const bool documentation = kind == Documentation;
    const QString title =
        (documentation ? QStringLiteral("System Dokumentation ") : QStringLiteral("System Statistik ")) + suffix;
    const QString word = documentation ? QStringLiteral("Dokumentation") : QStringLiteral("Statistik");

    writeLine(QStringLiteral("<HTML>"));
    writeLine(QStringLiteral("<HEAD>"));
    writeLine(QStringLiteral("<META http-equiv=\"Content-Language\" content=\"de\">"));
    writeLine(QStringLiteral("<META name=\"GENERATOR\" content=\"MOX Desk %1.%2\">")
                  .arg(env.MajorVersion)
                  .arg(env.MinorVersion));
    writeLine(QStringLiteral("<style type='text/css'>"));
    // The comment marks hide the rules from a browser that doesn't know the style element; style
    // sheet parsers skip them.
    writeLine(QStringLiteral("<!--"));
    writeLine(QStringLiteral("a:link { text-decoration:none; font-weight:normal; color:#333399; }"));
    writeLine(QStringLiteral("a:visited { text-decoration:none; font-weight:normal; color:#2000FF; }"));
    writeLine(QStringLiteral("a:hover { text-decoration:underline; font-weight:bold; }"));
    writeLine(QStringLiteral("a:active { text-decoration:none; font-weight:normal; }"));
    writeLine(QStringLiteral("-->"));
    writeLine(QStringLiteral("</style>"));
    WriteHtmlTitle(title);
    writeLine(QStringLiteral("</HEAD>"));
    writeLine(QStringLiteral("<BODY>"));

    // The style of the title bar, set anew for each file so that all parts of a report look alike
    // whatever the section before left behind.
    ReportTableWidth = ReportTableWidth1;
    ReportBgColor = QStringLiteral("#99CCFF");
    ReportFontColor = QStringLiteral("#000000");
    ReportBorder = QStringLiteral("3");
    ReportFontSize = QStringLiteral("4");
    // Gives the top of the page the name "docstrt", for links back to the start.
    WriteHtmlTitleBar(MakeHtmlAnchor(QStringLiteral("#docstrt")) + title + MakeHtmlLinkEnd());

    // The style of the body. It stays in force after the return, so the first section starts with
    // it.
    ReportTableWidth = ReportTableWidth2;
    ReportBgColor = QStringLiteral("#FFFFFF");
    ReportFontColor = QStringLiteral("#333399");
    ReportBorder = QStringLiteral("0");
    ReportFontSize = QStringLiteral("2");
    WriteHtmlBreak(1);
    // A valid env.today fixes the date printed; otherwise it is the current day.
    const QDate today = env.today.isValid() ? env.today : QDate::currentDate();
    WriteHtmlTextBar(word + QStringLiteral(" vom ") + Vb::ShortDate(today)
                     + HtmlMarkup(QStringLiteral("<BR>gestartet von Benutzer: <B>")) + env.UserName
                     + HtmlMarkup(QStringLiteral("</B>")));
    WriteHtmlBreak(1);
    return true;
}

// Leaves the small footer style behind in the Report* members; the next OpenHtmlReport replaces
// it.
void HtmlReport::CloseHtmlReport(bool linkToNext)
{
    ReportBgColor = QStringLiteral("#FFFFFF");
    ReportFontColor = QStringLiteral("#333399");
    ReportBorder = QStringLiteral("0");
    ReportFontSize = QStringLiteral("1");
    ReportAlign = QStringLiteral("right");

    // One column without a caption: the footer is an ordinary table, placed right by ReportAlign.
    WriteHtmlTableHead(QString(), 1);
    // The footer setting is the user's own text and goes in as typed, markup and all.
    WriteHtmlRow1(HtmlMarkup(env.ArchiveFormCopyRight));
    // Has to be set back here, since OpenHtmlReport does not touch the alignment and the next file
    // would be right-aligned.
    ReportAlign = QStringLiteral("left");
    WriteHtmlTableEnd();

    // The title in the link comes from SectionTitles, which InitDocSections fills only for a
    // multi-part report; an index outside the list gives an empty title.
    if (linkToNext && !NavNextFile.isEmpty()) {
        ReportFontSize = QStringLiteral("2");
        WriteHtmlTextBar(HtmlMarkup(QStringLiteral("<B><A href=\"") + fileHref(NavNextFile) + QStringLiteral("\" >["))
                         + SectionTitles.value(NavNextIndex) + HtmlMarkup(QStringLiteral("] </A><BR></B>")));
        ReportFontSize = QStringLiteral("1");
    }

    writeLine(QStringLiteral("\r\n</BODY></HTML>\r\n"));

    // Only the report's own file is closed. A borrowed device is just forgotten and stays open for
    // its owner.
    if (m_file)
        m_file->close();
    m_file.reset();
    m_stream = nullptr;
}

QString HtmlReport::BoolToJaNein(const QVariant& value)
{
    if (value.isNull())
        return QStringLiteral("Nein");
    // Strings count by their number, because QVariant's own conversion takes nearly any non-empty
    // text as true. "1" and "-1" give "Ja"; "0", "true" and an empty string give "Nein".
    if (value.typeId() == QMetaType::QString) {
        bool ok = false;
        const double n = value.toString().toDouble(&ok);
        return ok && n != 0 ? QStringLiteral("Ja") : QStringLiteral("Nein");
    }
    return value.toBool() ? QStringLiteral("Ja") : QStringLiteral("Nein");
}

QString HtmlReport::SectionTitle(int k)
{
    // An index outside the sections gives an empty title.
    return k >= 0 && k < SectionCount ? QString::fromUtf16(kSectionTitles[k]) : QString();
}

// Reads DocMultiPart and ReportBaseName, which OpenHtmlReport sets for the main file, so it must
// run after that call. The entries are link targets in either mode: file names beside the main
// file, or anchors within it.
void HtmlReport::InitDocSections()
{
    SectionFileNames.clear();
    if (DocMultiPart) {
        const QString name = GetFileNamePart(ReportBaseName);
        // The last dot of the bare file name is where the number goes in, so a dot in a folder
        // name doesn't count: "doc.v2.html" gives "doc.v2_001.html" for section 1.
        const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
        // Section 0 is the main file itself, under its own name.
        SectionFileNames << name;
        for (int k = 1; k < SectionCount; ++k) {
            SectionFileNames << (dot < 0 ? QString()
                                         : name.left(dot) + QStringLiteral("_%1").arg(k, 3, 10, QLatin1Char('0'))
                                               + name.mid(dot));
        }
        SectionTitles.clear();
        for (const char16_t* title : kSectionTitles)
            SectionTitles << QString::fromUtf16(title);
    } else {
        for (const char16_t* anchor : kSectionAnchors)
            SectionFileNames << QString::fromUtf16(anchor);
    }
}

// Without a slash lastIndexOf gives -1, so the part starts at 0 and the whole path is the name.
QString HtmlReport::GetFileNamePart(const QString& path) { return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1); }

QString HtmlReport::GetSectionFilePath(const QString& path, int sectionIndex) const
{
    // Keeps the folder with its slash; a path without one gives the bare section name. The section
    // names must already be filled by InitDocSections, else only the folder comes back.
    return path.left(path.lastIndexOf(QLatin1Char('/')) + 1) + SectionFileNames.value(sectionIndex);
}

// ---- primitives ----

void HtmlReport::writeLine(const QString& line)
{
    // Without a stream the line is dropped, so the primitives may be called before opening and
    // after closing.
    if (!m_stream)
        return;
    // A failing write is skipped; the report goes on with the next line.
    QByteArray bytes = Cp1252::encodeHtml(line);
    // The page's lines end in CR LF, also where a value brought a line break of its own.
    if (bytes.contains('\n') || bytes.contains('\r')) {
        // Pairs must go first: replacing single CRs before them would turn one CR LF into two
        // breaks. "a\r\nb\rc" becomes "a\nb\nc" and then "a\r\nb\r\nc".
        bytes.replace("\r\n", "\n");
        bytes.replace('\r', '\n');
        bytes.replace("\n", "\r\n");
    }
    m_stream->write(bytes);
    m_stream->write("\r\n", 2);
}

// Built from the style members as they are now; the caller writes the closing tag. The values go
// between apostrophes unchanged, so they must not hold one.
QString HtmlReport::fontOpen() const
{
    return QStringLiteral("<FONT face='") + ReportFontFace + QStringLiteral("' color='") + ReportFontColor
           + QStringLiteral("' size='") + ReportFontSize + QStringLiteral("'>");
}

void HtmlReport::WriteHtmlTitleBar(const HtmlText& text)
{
    writeLine(QStringLiteral("<TABLE BORDER='") + ReportBorder + QStringLiteral("' bgcolor='") + ReportBgColor
              + QStringLiteral("' style='border-collapse: collapse' WIDTH='") + ReportTableWidth
              + QStringLiteral("'>"));
    // The size is fixed at 4 here; ReportFontSize has no effect on this bar.
    writeLine(QStringLiteral("<TR><TD><FONT face='") + ReportFontFace + QStringLiteral("' color='") + ReportFontColor
              + QStringLiteral("' size='4'><B>") + EscapeUmlauts(text.html())
              + QStringLiteral("</B></FONT></TD></TR></TABLE>"));
}

void HtmlReport::WriteHtmlTitle(const HtmlText& text)
{
    // Browsers read a title as plain text with entities, so tags handed in as markup would show up
    // literally.
    writeLine(QStringLiteral("<TITLE>") + EscapeUmlauts(text.html()) + QStringLiteral("</TITLE>"));
}

void HtmlReport::WriteHtmlTextBar(const HtmlText& text)
{
    writeLine(QStringLiteral("<TABLE BORDER='") + ReportBorder
              + QStringLiteral("' style='border-collapse: collapse' WIDTH='") + ReportTableWidth
              + QStringLiteral("' bgcolor='") + ReportBgColor + QStringLiteral("'><TR><TD>"));
    writeLine(fontOpen() + EscapeUmlauts(text.html()) + QStringLiteral("</FONT></TD></TR></TABLE>"));
}

void HtmlReport::WriteHtmlBoldTextBar(const HtmlText& text)
{
    writeLine(QStringLiteral("<TABLE BORDER='") + ReportBorder
              + QStringLiteral("' style='border-collapse: collapse' WIDTH='") + ReportTableWidth
              + QStringLiteral("' bgcolor='") + ReportBgColor + QStringLiteral("'><TR><TD>"));
    writeLine(fontOpen() + QStringLiteral("<B>") + EscapeUmlauts(text.html())
              + QStringLiteral("</B></FONT></TD></TR></TABLE>"));
}

void HtmlReport::WriteHtmlRule()
{
    writeLine(QStringLiteral("<HR WIDTH='") + ReportTableWidth + QStringLiteral("' HEIGHT='5' align='") + ReportAlign
              + QStringLiteral("'>"));
}

void HtmlReport::WriteHtmlBreak(int count)
{
    // A count below 1 still writes an empty line to the source, which shows nothing on the page.
    writeLine(count < 1 ? QString() : QStringLiteral("<BR>").repeated(count));
}

void HtmlReport::WriteHtmlCellTable(const HtmlText& text)
{
    writeLine(QStringLiteral("<TABLE BORDER='") + ReportBorder
              + QStringLiteral("' style='border-collapse: collapse' WIDTH='") + ReportTableWidth
              + QStringLiteral("' bgcolor='") + ReportBgColor + QStringLiteral("'>"));
    writeLine(QStringLiteral("<TR><TD WIDTH='") + ReportTableWidth + QStringLiteral("'> ") + fontOpen() + cellText(text)
              + QStringLiteral("</FONT></TD></TR></TABLE>"));
}

// Each pair is a complete table. Pairs written one after another still line up, because they share
// the table width and the two-column preset.
void HtmlReport::WriteHtmlPairTable(const HtmlText& label, const HtmlText& value)
{
    writeLine(QStringLiteral("<TABLE BORDER='") + ReportBorder
              + QStringLiteral("' style='border-collapse: collapse' WIDTH='") + ReportTableWidth
              + QStringLiteral("' bgcolor='") + ReportBgColor + QStringLiteral("'>"));
    writeLine(QStringLiteral("<TR><TD WIDTH='") + colWidth(2, 1) + QStringLiteral("'> ") + fontOpen() + cellText(label)
              + QStringLiteral("</FONT></TD>"));
    writeLine(QStringLiteral("<TD WIDTH='") + colWidth(2, 2) + QStringLiteral("'> ") + fontOpen() + cellText(value)
              + QStringLiteral("</FONT></TD></TR></TABLE>"));
}

// Leaves TABLE and TBODY open: rows must follow, then WriteHtmlTableEnd. ReportAlign places only
// the caption here, and the caption line is written even when it is empty.
void HtmlReport::WriteHtmlTableHead(const HtmlText& caption, int columns)
{
    writeLine(QStringLiteral("<DIV ALIGN='") + ReportAlign + QStringLiteral("'>") + fontOpen() + QStringLiteral("<B>")
              + EscapeUmlauts(caption.html()) + QStringLiteral("</B></FONT></DIV>"));
    writeLine(QStringLiteral("<TABLE BORDER='") + ReportBorder
              + QStringLiteral("' style='border-collapse: collapse' WIDTH='") + ReportTableWidth
              + QStringLiteral("' bgcolor='") + ReportBgColor + QStringLiteral("'>"));
    // Presets exist for 1 to 7 columns. Any other number gets no colgroup, and the browser sizes
    // the columns by their content.
    if (columns >= 1 && columns <= 7) {
        writeLine(QStringLiteral("<colgroup>"));
        for (int k = 1; k <= columns; ++k)
            writeLine(QStringLiteral("\t<col width='") + colWidth(columns, k) + QStringLiteral("'>"));
        writeLine(QStringLiteral("</colgroup>"));
    }
    writeLine(QStringLiteral("<TBODY>"));
}

void HtmlReport::WriteHtmlTableEnd() { writeLine(QStringLiteral("</TBODY></TABLE>")); }

// The cells are passed as pointers because an initializer list holds copies of its elements; this
// way no text is copied. They need to live only as long as the call.
void HtmlReport::writeRow(std::initializer_list<std::pair<const HtmlText*, const QString*>> cells)
{
    bool first = true;
    const QString font = fontOpen();
    for (const auto& [text, align] : cells) {
        // The row's opening tag shares the line of the first cell, and each cell carries its own
        // alignment and font.
        writeLine((first ? QStringLiteral("<TR>") : QString()) + QStringLiteral("<TD ALIGN='") + *align
                  + QStringLiteral("'> ") + font + cellText(*text) + QStringLiteral("</FONT></TD>"));
        first = false;
    }
    writeLine(QStringLiteral("</TR>"));
}

// The rows of one, two, three, six and seven cells use ReportAlign for each cell. The number of
// cells should match the columns given to WriteHtmlTableHead, whose widths apply by position.
void HtmlReport::WriteHtmlRow1(const HtmlText& t1) { writeRow({{&t1, &ReportAlign}}); }

void HtmlReport::WriteHtmlRow2(const HtmlText& t1, const HtmlText& t2)
{
    writeRow({{&t1, &ReportAlign}, {&t2, &ReportAlign}});
}

void HtmlReport::WriteHtmlRow3(const HtmlText& t1, const HtmlText& t2, const HtmlText& t3)
{
    writeRow({{&t1, &ReportAlign}, {&t2, &ReportAlign}, {&t3, &ReportAlign}});
}

void HtmlReport::WriteHtmlRow4(const HtmlText& t1, const HtmlText& t2, const HtmlText& t3, const HtmlText& t4,
                               const QString& a1, const QString& a2, const QString& a3, const QString& a4)
{
    // Alignment is per column here and ReportAlign plays no part, so numbers can stand right
    // beside text on the left.
    writeRow({{&t1, &a1}, {&t2, &a2}, {&t3, &a3}, {&t4, &a4}});
}

void HtmlReport::WriteHtmlRow5(const HtmlText& t1, const HtmlText& t2, const HtmlText& t3, const HtmlText& t4,
                               const HtmlText& t5, const QString& a1, const QString& a2, const QString& a3,
                               const QString& a4, const QString& a5)
{
    writeRow({{&t1, &a1}, {&t2, &a2}, {&t3, &a3}, {&t4, &a4}, {&t5, &a5}});
}

void HtmlReport::WriteHtmlRow6(const HtmlText& t1, const HtmlText& t2, const HtmlText& t3, const HtmlText& t4,
                               const HtmlText& t5, const HtmlText& t6)
{
    writeRow({{&t1, &ReportAlign},
              {&t2, &ReportAlign},
              {&t3, &ReportAlign},
              {&t4, &ReportAlign},
              {&t5, &ReportAlign},
              {&t6, &ReportAlign}});
}

void HtmlReport::WriteHtmlRow7(const HtmlText& t1, const HtmlText& t2, const HtmlText& t3, const HtmlText& t4,
                               const HtmlText& t5, const HtmlText& t6, const HtmlText& t7)
{
    writeRow({{&t1, &ReportAlign},
              {&t2, &ReportAlign},
              {&t3, &ReportAlign},
              {&t4, &ReportAlign},
              {&t5, &ReportAlign},
              {&t6, &ReportAlign},
              {&t7, &ReportAlign}});
}

void HtmlReport::WriteHtmlTocStart()
{
    // Leaves the list open for WriteHtmlListItem until WriteHtmlTocEnd. The line break inside the
    // string passes through writeLine as one CR LF.
    writeLine(fontOpen() + QStringLiteral("<B>Inhalt</B></FONT>\r\n<UL type='square'>"));
}

void HtmlReport::WriteHtmlListItem(const HtmlText& text)
{
    // The font is opened again for each item, as the one of the heading is closed before the list
    // starts.
    writeLine(QStringLiteral("<LI> ") + fontOpen() + cellText(text) + QStringLiteral("</FONT></LI>"));
}

void HtmlReport::WriteHtmlTocEnd() { writeLine(QStringLiteral("</UL>")); }

void HtmlReport::SetColWidths1() { colWidth(1, 1) = QStringLiteral("100%"); }

void HtmlReport::SetColWidths2()
{
    colWidth(2, 1) = QStringLiteral("20%");
    colWidth(2, 2) = QStringLiteral("80%");
}

// Not among the presets SetReportStyleDefaults fills, so it has to be called before a three-column
// table that needs these widths.
void HtmlReport::SetColWidths3()
{
    colWidth(3, 1) = QStringLiteral("40%");
    colWidth(3, 2) = QStringLiteral("20%");
    colWidth(3, 3) = QStringLiteral("40%");
}

void HtmlReport::SetColWidths4()
{
    const char* w[] = {"20%", "5%", "70%", "5%"};
    // Columns count from 1 in colWidth and from 0 in the array, hence k - 1.
    for (int k = 1; k <= 4; ++k)
        colWidth(4, k) = QLatin1String(w[k - 1]);
}

void HtmlReport::SetColWidths5()
{
    // Together 77 %: the browsers share out the rest.
    const char* w[] = {"39%", "19%", "5%", "7%", "7%"};
    for (int k = 1; k <= 5; ++k)
        colWidth(5, k) = QLatin1String(w[k - 1]);
}

void HtmlReport::SetColWidths7()
{
    const char* w[] = {"15%", "10%", "15%", "15%", "15%", "15%", "15%"};
    for (int k = 1; k <= 7; ++k)
        colWidth(7, k) = QLatin1String(w[k - 1]);
}

HtmlMarkup HtmlReport::MakeHtmlAnchor(const QString& name)
{
    // Takes the name with or without "#": "#usrlist" gives name='usrlist', which the link target
    // '#usrlist' then finds. The element stays open until MakeHtmlLinkEnd.
    const QString bare = name.startsWith(QLatin1Char('#')) ? name.mid(1) : name;
    return HtmlMarkup(QStringLiteral("<A name='") + HtmlAttributeText(bare) + QStringLiteral("'>"));
}

HtmlMarkup HtmlReport::MakeHtmlLink(const QString& target)
{
    // In-page targets are escaped like the anchor names they must match; file names
    // are percent-encoded so a blank stays a blank in the file the browser opens.
    const QString href = target.startsWith(QLatin1Char('#'))
                             ? QLatin1Char('#') + HtmlAttributeText(QStringView(target).mid(1))
                             : fileHref(target);
    // For a file, percent-encoding comes before entity escaping. The other way round, the "#" of
    // an entity such as "&#39;" would itself be encoded and the entity broken. "doc 1.html" ends
    // up as "doc%201.html".
    return HtmlMarkup(QStringLiteral("<A href='") + href + QStringLiteral("'>"));
}

HtmlMarkup HtmlReport::MakeHtmlLinkEnd() { return HtmlMarkup(QStringLiteral("</A>")); }

QString HtmlReport::WrapHtmlText(const QString& text, int) { return text; }

// Turns each line break of a text into a <BR>, whichever of CR LF, CR or LF it came as. Empty
// lines and a break at the end are kept: "a\r\n\r\nb" gets two <BR>.
HtmlMarkup HtmlReport::HtmlLines(const QString& text)
{
    QString lines = text;
    lines.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    lines.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    HtmlMarkup out;
    const QStringList parts = lines.split(QLatin1Char('\n'));
    for (qsizetype i = 0; i < parts.size(); ++i) {
        // The break goes between two parts, so a text without one comes out without a <BR>. Only
        // the break is added as HtmlMarkup; the parts themselves go in as plain strings.
        if (i > 0)
            out += HtmlMarkup(QStringLiteral("<BR>\r\n"));
        out += parts[i];
    }
    return out;
}
