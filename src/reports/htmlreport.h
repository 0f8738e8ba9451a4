#pragma once

#include "reports/htmlescape.h"

#include <QDate>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <array>
#include <concepts>
#include <memory>

class QFile;
class QIODevice;

/**
 * @brief HTML that a report writes as it stands (umlauts still become entities).
 *
 * Made explicitly from markup, or by the link builders of HtmlReport. Plain text joined
 * to it with "+" is escaped on the way in, so only what is spelled out as markup stays markup.
 */
class HtmlMarkup
{
public:
    HtmlMarkup() = default;
    explicit HtmlMarkup(QString html)
        : m_html(std::move(html))
    {}

    const QString& html() const { return m_html; }
    bool isEmpty() const { return m_html.isEmpty(); }

    HtmlMarkup& operator+=(const HtmlMarkup& more)
    {
        m_html += more.m_html;
        return *this;
    }
    HtmlMarkup& operator+=(const QString& text)
    {
        m_html += EscapeHtmlData(text);
        return *this;
    }
    friend HtmlMarkup operator+(HtmlMarkup markup, const HtmlMarkup& more) { return markup += more; }
    friend HtmlMarkup operator+(HtmlMarkup markup, const QString& text) { return markup += text; }
    friend HtmlMarkup operator+(const QString& text, const HtmlMarkup& markup)
    {
        return HtmlMarkup(EscapeHtmlData(text)) += markup;
    }

private:
    QString m_html;
};

/** What the report primitives take: plain text, escaped here, or HtmlMarkup as it stands. */
class HtmlText
{
public:
    template <typename Text>
    requires std::convertible_to<const Text&, QString> HtmlText(const Text& text)
        : m_html(EscapeHtmlDataOf(QString(text)))
    {}
    HtmlText(const HtmlMarkup& markup)
        : m_html(markup.html())
    {}

    const QString& html() const { return m_html; }

private:
    QString m_html;
};

struct AppContext;
class UiPort;

/** What a report takes from the session, the settings and the program (FillReportEnvironment). */
struct ReportEnvironment
{
    bool MultiPartFiles = false;
    QString ArchiveFormCopyRight; // footer text
    int MajorVersion = 0;
    int MinorVersion = 0;
    QString ServerDescription; // DvSession.Description
    QString UserName;          // DvSession.CurrentUser.Name
    QDate today;               // invalid: the current date
    bool BatchMode = false;    // an existing main file is replaced without a question
    UiPort* ui = nullptr;      // asks before an existing main file is replaced; none: the file is kept
};

/**
 * Fills the environment of a report: the split option and the footer from the settings, the version
 * from the program, the server's name, the logged-on user's name and the batch run from the session,
 * the boxes from the context. Every report, started from a window or a batch run, takes its
 * environment from here.
 */
void FillReportEnvironment(AppContext& ctx, ReportEnvironment& env);

/**
 * @brief The one open HTML report: its stream, its style state and the writing primitives.
 *
 * Writers set the style members directly before a bar, table or row; the primitives
 * insert them as held. Text arguments are escaped (EscapeHtmlData) unless they come
 * as HtmlMarkup; either way umlauts become entities (EscapeUmlauts).
 * Lines go out as Windows-1252 with CR LF; other characters as "&#N;".
 */
class HtmlReport
{
public:
    enum Kind : int
    {
        Statistics = 0,
        Documentation = 1
    };
    static constexpr int SectionCount = 11;

    HtmlReport();
    /** A report whose environment is the session's (FillReportEnvironment). */
    explicit HtmlReport(AppContext& ctx);
    ~HtmlReport();
    HtmlReport(const HtmlReport&) = delete;
    HtmlReport& operator=(const HtmlReport&) = delete;

    ReportEnvironment env;

    // Style state.
    QString ReportBgColor;
    QString ReportFontColor;
    QString ReportBorder;
    QString ReportFontSize;
    QString ReportFontFace;
    QString ReportTableWidth;
    QString ReportTableWidth1;
    QString ReportTableWidth2;
    QString ReportAlign;

    /** Col<n>Width<k> for n, k from 1 to 7; an unset preset is empty. */
    QString& colWidth(int columns, int column);
    QString colWidth(int columns, int column) const;

    // Identity of the report being written.
    bool DocMultiPart = false;
    QString ReportBaseName;
    int ReportKind = Documentation;

    // Section table of a split documentation (what open and close need of it).
    QStringList SectionFileNames;
    QStringList SectionTitles;
    QString NavNextFile;
    int NavNextIndex = 12;

    /** The stream now written to, or nullptr. */
    QIODevice* ReportStream() const { return m_stream; }
    bool isOpen() const { return m_stream != nullptr; }

    /** Lets another writer (index pages) write its own device through the primitives; not owned. */
    void attachStream(QIODevice* device);
    /** Forgets an attached stream without writing or closing it. */
    void detachStream();

    void SetReportStyleDefaults();

    /**
     * @brief Opens a report file and writes its head.
     *
     * An existing main file is replaced only after a "Ja" to the overwrite question
     * (unless noQuestion). False when declined or when the file cannot be created
     * (then one error-log entry "HTML-File " + path).
     */
    bool OpenHtmlReport(const QString& path, bool noQuestion, int kind, bool isMainFile, int sectionIndex = 0);

    /** Writes the footer (and, with linkToNext, the link to NavNextFile) and closes the file. */
    void CloseHtmlReport(bool linkToNext);

    /** "Ja" for a true or non-zero value, "Nein" for false, zero, empty or null. */
    static QString BoolToJaNein(const QVariant& value);

    /** The title of documentation section k (0 to 10). */
    static QString SectionTitle(int k);

    // Section files.
    void InitDocSections();
    static QString GetFileNamePart(const QString& path);
    QString GetSectionFilePath(const QString& path, int sectionIndex) const;

    // Writing primitives.
    void WriteHtmlTitleBar(const HtmlText& text);
    void WriteHtmlTitle(const HtmlText& text);
    void WriteHtmlTextBar(const HtmlText& text);
    void WriteHtmlBoldTextBar(const HtmlText& text);
    void WriteHtmlRule();
    void WriteHtmlBreak(int count);
    void WriteHtmlCellTable(const HtmlText& text);
    void WriteHtmlPairTable(const HtmlText& label, const HtmlText& value);
    void WriteHtmlTableHead(const HtmlText& caption, int columns);
    void WriteHtmlTableEnd();
    void WriteHtmlRow1(const HtmlText& t1);
    void WriteHtmlRow2(const HtmlText& t1, const HtmlText& t2);
    void WriteHtmlRow3(const HtmlText& t1, const HtmlText& t2, const HtmlText& t3);
    void WriteHtmlRow4(const HtmlText& t1, const HtmlText& t2, const HtmlText& t3, const HtmlText& t4,
                       const QString& a1, const QString& a2, const QString& a3, const QString& a4);
    void WriteHtmlRow5(const HtmlText& t1, const HtmlText& t2, const HtmlText& t3, const HtmlText& t4,
                       const HtmlText& t5, const QString& a1, const QString& a2, const QString& a3, const QString& a4,
                       const QString& a5);
    void WriteHtmlRow6(const HtmlText& t1, const HtmlText& t2, const HtmlText& t3, const HtmlText& t4,
                       const HtmlText& t5, const HtmlText& t6);
    void WriteHtmlRow7(const HtmlText& t1, const HtmlText& t2, const HtmlText& t3, const HtmlText& t4,
                       const HtmlText& t5, const HtmlText& t6, const HtmlText& t7);
    void WriteHtmlTocStart();
    void WriteHtmlListItem(const HtmlText& text);
    void WriteHtmlTocEnd();

    void SetColWidths1();
    void SetColWidths2();
    void SetColWidths3();
    void SetColWidths4();
    void SetColWidths5();
    void SetColWidths7();

    // String builders.
    static HtmlMarkup MakeHtmlAnchor(const QString& name);
    static HtmlMarkup MakeHtmlLink(const QString& target);
    static HtmlMarkup MakeHtmlLinkEnd();
    static QString WrapHtmlText(const QString& text, int width);
    /** Text of several lines: each line break (CR LF, CR or LF) shown as "<BR>" and kept as a CR LF. */
    static HtmlMarkup HtmlLines(const QString& text);

private:
    void writeLine(const QString& line);
    QString fontOpen() const;
    void writeRow(std::initializer_list<std::pair<const HtmlText*, const QString*>> cells);

    std::array<std::array<QString, 7>, 7> m_colWidths;
    QString m_noColWidth;
    std::unique_ptr<QFile> m_file;
    QIODevice* m_stream = nullptr;
};
