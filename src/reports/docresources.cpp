/*
 * Writes the section on the server's resources: cover sheets, fax templates, broadcast lists and
 * graphics, each with a table headed by its folder or showing it. The collections are fetched
 * through one helper that passes errors on, and the count and path helpers turn such an error into
 * 0 and an empty text, so a failed collection still gets its table, just without entries. Layout
 * travels through the shared report object: border, font size and colours stay in force until the
 * next assignment, so they are set right before the write they are meant for.
 */
#include "common/appcontext.h"
#include "common/pathtext.h"
#include "common/tablesort.h"
#include "dvhost/dvserver.h"
#include "platform/fs/filesystem.h"
#include "reports/systemdoc.h"

using namespace Qt::StringLiterals;

namespace {

/** The collection's count; one that cannot be read counts as empty. */
int countOf(const DvResult<DvResourceList>& list)
{
    if (!list)
        return 0;
    // Clamping at 0 keeps a negative count away from callers, which use the result as a loop
    // limit.
    return std::max(0, list->Count().value_or(0));
}

// A failed list and a failed path both end as an empty text, so the caption is blank.
QString pathOf(const DvResult<DvResourceList>& list) { return list ? list->Path().value_or(QString()) : QString(); }

/** A list file's text for one cell: its own characters stay text, its line breaks become "<BR>". */
HtmlMarkup listFileText(const QString& file)
{
    auto stream = FileSystem::OpenTextFile(file);
    if (!stream)
        return HtmlMarkup(EscapeHtmlData(u"Datei kann nicht gelesen werden"_s));
    // A file that opens but fails while reading gives an empty cell, unlike one that cannot be
    // opened, which gives the message above.
    const QString text = stream->ReadAll().value_or(QString());
    HtmlMarkup cell;
    // Only the pair CR LF separates lines: "a\r\nb" becomes a<BR>b, and a closing line break
    // leaves a trailing <BR>.
    const QStringList lines = text.split(u"\r\n"_s);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (i > 0)
            cell += HtmlMarkup(u"<BR>"_s);
        cell += lines[i];
    }
    return cell;
}

/** A bold bar naming the resource, then the head of its table captioned with its folder. */
void resourceTableHead(HtmlReport& r, const QString& title, const QString& caption, int columns)
{
    // The bar is written with border 0 and the table head with border 2. Border 2 and font size 2
    // are still set on return, so callers lower the font size before their rows.
    r.ReportBorder = u"0"_s;
    r.ReportFontSize = u"2"_s;
    r.WriteHtmlTextBar(HtmlMarkup(u"<B>"_s) + title + HtmlMarkup(u"</B>"_s));
    r.WriteHtmlBreak(1);
    r.ReportBorder = u"2"_s;
    r.WriteHtmlTableHead(caption, columns);
}

} // namespace

void SystemDoc::WriteResourcesSection()
{
    const auto resources = m_ctx.session.DvSession.Resources();
    // Takes the getter as a member pointer and calls it only when the resources object was
    // obtained; otherwise its error becomes the result of each of the four fetches.
    const auto listOf = [&](DvResult<DvResourceList> (DvResources::*get)() const) -> DvResult<DvResourceList> {
        if (!resources)
            return std::unexpected(resources.error());
        return ((*resources).*get)();
    };

    m_report.ReportBgColor = u"#99CCFF"_s;
    m_report.ReportFontColor = u"#000000"_s;
    m_report.ReportBorder = u"3"_s;
    m_report.ReportFontSize = u"4"_s;
    m_report.WriteHtmlTitleBar(HtmlReport::MakeHtmlAnchor(u"resources"_s) + (u"Ressourcen "_s + serverDescription())
                               + HtmlReport::MakeHtmlLinkEnd());
    if (state().DocRunning)
        WriteSectionNavBar(10, {}, {});

    m_report.ReportBgColor = u"#FFFFFF"_s;
    m_report.ReportFontColor = u"#333399"_s;
    m_report.colWidth(2, 1) = u"40%"_s;
    m_report.colWidth(2, 2) = u"60%"_s;
    m_report.ReportBorder = u"0"_s;
    m_report.WriteHtmlBreak(1);

    const auto covers = listOf(&DvResources::CoverSheets);
    resourceTableHead(m_report, u"Deckbl\u00e4tter"_s, pathOf(covers), 2);
    m_report.ReportFontSize = u"1"_s;
    for (int i = 0, n = countOf(covers); i < n; ++i)
        if (const auto sheet = covers->Item(i))
            m_report.WriteHtmlRow2(sheet->FileName(), sheet->Description());
    m_report.WriteHtmlTableEnd();
    m_report.WriteHtmlBreak(1);

    const auto templates = listOf(&DvResources::FaxTemplates);
    resourceTableHead(m_report, u"Faxvorlagen"_s, pathOf(templates), 1);
    m_report.ReportFontSize = u"1"_s;
    for (int i = 0, n = countOf(templates); i < n; ++i)
        if (const auto t = templates->Item(i))
            m_report.WriteHtmlRow1(t->FileName());
    m_report.WriteHtmlTableEnd();
    m_report.WriteHtmlBreak(1);

    writeBroadcastListsBlock(listOf(&DvResources::BroadcastLists));

    const auto graphics = listOf(&DvResources::Graphics);
    // Here the folder is the single row of the table instead of its caption; the graphics
    // themselves are not listed.
    resourceTableHead(m_report, u"Grafiken"_s, QString(), 1);
    m_report.WriteHtmlRow1(pathOf(graphics));
    m_report.WriteHtmlTableEnd();
    m_report.WriteHtmlBreak(1);
    m_report.WriteHtmlRule();
    state().SectionAnchor = m_report.SectionFileNames.value(10);
}

void SystemDoc::writeBroadcastListsBlock(const DvResult<DvResourceList>& lists)
{
    const QString folder = pathOf(lists);
    resourceTableHead(m_report, u"Rundsendungen"_s, folder, 2);
    const int count = countOf(lists);
    // An unreadable collection also arrives here as 0 and gets the same notice.
    if (count < 1) {
        m_report.WriteHtmlRow2(u"Keine Rundsendelisten definiert"_s, QString());
        m_report.WriteHtmlTableEnd();
        m_report.WriteHtmlBreak(1);
        return;
    }

    // WorkTable is a member used by other sections too, so their rows are dropped first. Each list
    // then takes two cells, description and file name.
    WorkTable = FlatTable{QVariant()};
    qint32 rows = 0;
    for (int i = 0; i < count; ++i) {
        const auto list = lists->Item(i);
        if (!list)
            continue;
        // Grows only for a list that could be read, so no gaps arise: if the second of three
        // fails, the third lands in cells 2 and 3.
        WorkTable.resize(qsizetype(rows + 1) * 2);
        WorkTable[qsizetype(rows) * 2] = list->Description();
        WorkTable[qsizetype(rows) * 2 + 1] = list->FileName();
        ++rows;
    }
    // Without this check, zero rows would give an end index of -1.
    if (rows > 0)
        SortWorkTableByText(WorkTable, 0, rows * 2 - 1, true, 2, 0);

    m_report.ReportFontSize = u"1"_s;
    for (qint32 r = 0; r < rows; ++r)
        m_report.WriteHtmlRow2(WorkTable[qsizetype(r) * 2].toString(), WorkTable[qsizetype(r) * 2 + 1].toString());
    m_report.WriteHtmlTableEnd();
    m_report.WriteHtmlBreak(1);

    m_report.ReportBorder = u"0"_s;
    for (qint32 r = 0; r < rows; ++r) {
        // The caption shows the path as joined; only the path used for opening is normalized.
        const QString listFile = AddBackslash(folder) + WorkTable[qsizetype(r) * 2 + 1].toString();
        m_report.WriteHtmlTextBar(HtmlMarkup(u"<B>"_s) + WorkTable[qsizetype(r) * 2].toString()
                                  + HtmlMarkup(u"</B>"_s));
        m_report.WriteHtmlTableHead(listFile, 1);
        m_report.WriteHtmlRow1(listFileText(NormalizeUncPath(listFile)));
        m_report.WriteHtmlTableEnd();
        m_report.WriteHtmlBreak(1);
    }
    m_report.WriteHtmlBreak(1);
}
