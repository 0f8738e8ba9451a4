#pragma once

#include <QDate>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <array>
#include <memory>

class QFile;
class QIODevice;

/** What a report takes from the session and the settings; the caller fills it. */
struct ReportEnvironment
{
    bool MultiPartFiles = false;
    QString ArchiveFormCopyRight; // footer text
    int MajorVersion = 0;
    int MinorVersion = 0;
    QString ServerDescription; // DvSession.Description
    QString UserName;          // DvSession.CurrentUser.Name
    QDate today;               // invalid: the current date
};

/**
 * @brief The one open HTML report: its stream, its style state and the writing primitives.
 *
 * Writers set the style members directly before a bar, table or row; the primitives
 * insert them as held. Text arguments pass through EscapeUmlauts only, so callers may
 * hand markup in and must escape data themselves (EscapeHtmlData, TextToHtml).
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

    // Section files.
    void InitDocSections();
    static QString GetFileNamePart(const QString& path);
    QString GetSectionFilePath(const QString& path, int sectionIndex) const;

    // Writing primitives.
    void WriteHtmlTitleBar(const QString& text);
    void WriteHtmlTitle(const QString& text);
    void WriteHtmlTextBar(const QString& text);
    void WriteHtmlBoldTextBar(const QString& text);
    void WriteHtmlRule();
    void WriteHtmlBreak(int count);
    void WriteHtmlCellTable(const QString& text);
    void WriteHtmlPairTable(const QString& label, const QString& value);
    void WriteHtmlTableHead(const QString& caption, int columns);
    void WriteHtmlTableEnd();
    void WriteHtmlRow1(const QString& t1);
    void WriteHtmlRow2(const QString& t1, const QString& t2);
    void WriteHtmlRow3(const QString& t1, const QString& t2, const QString& t3);
    void WriteHtmlRow4(const QString& t1, const QString& t2, const QString& t3, const QString& t4, const QString& a1,
                       const QString& a2, const QString& a3, const QString& a4);
    void WriteHtmlRow5(const QString& t1, const QString& t2, const QString& t3, const QString& t4, const QString& t5,
                       const QString& a1, const QString& a2, const QString& a3, const QString& a4, const QString& a5);
    void WriteHtmlRow6(const QString& t1, const QString& t2, const QString& t3, const QString& t4, const QString& t5,
                       const QString& t6);
    void WriteHtmlRow7(const QString& t1, const QString& t2, const QString& t3, const QString& t4, const QString& t5,
                       const QString& t6, const QString& t7);
    void WriteHtmlTocStart();
    void WriteHtmlListItem(const QString& text);
    void WriteHtmlTocEnd();

    void SetColWidths1();
    void SetColWidths2();
    void SetColWidths3();
    void SetColWidths4();
    void SetColWidths5();
    void SetColWidths7();

    // String builders.
    static QString MakeHtmlAnchor(const QString& name);
    static QString MakeHtmlLink(const QString& target);
    static QString MakeHtmlLinkEnd();
    static QString WrapHtmlText(const QString& text, int width);

private:
    void writeLine(const QString& line);
    QString fontOpen() const;
    void writeRow(std::initializer_list<std::pair<const QString*, const QString*>> cells);

    std::array<std::array<QString, 7>, 7> m_colWidths;
    QString m_noColWidth;
    std::unique_ptr<QFile> m_file;
    QIODevice* m_stream = nullptr;
};
