#pragma once

#include "common/tablesort.h"
#include "dvhost/dvarchive.h"
#include "dvhost/dvrules.h"
#include "dvhost/dvserver.h"
#include "reports/htmlreport.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <functional>

class DvItem;

struct AppContext;
struct DocumentationState;
struct ReportOptions;

/**
 * @brief The system documentation: its sections, contents, navigation and every section writer.
 *
 * Writes into the context's one HtmlReport. What outlives a run (DocRunning, SectionAnchor,
 * NavState) lives in the context, so later documents navigate by the last documentation.
 */
class SystemDoc
{
public:
    explicit SystemDoc(AppContext& ctx);

    /** The context's report, made on first use; its environment is filled from the settings and session. */
    static HtmlReport& reportOf(AppContext& ctx);

    HtmlReport& report() { return m_report; }
    DocumentationState& state();
    ReportOptions& options();
    AppContext& ctx() { return m_ctx; }
    QString serverDescription() const;

    // Sections, contents and navigation.
    bool OpenSectionFile(int sectionIndex);
    void CloseSectionFile(int sectionIndex);
    void WriteDocToc();
    QString FindNextSection(int sectionIndex);
    void WriteSectionNavBar(int sectionIndex, const QString& prevAnchor, const QString& nextAnchor);
    /** Two values per user, the name first. */
    void WriteUserStatsToc(const QStringList& statTocList);

    /** The whole documentation; true when the main file was opened and nobody cancelled. */
    bool WriteSystemDocumentation(const QString& reportFile, const QString& startPath, bool withSubArchives,
                                  bool isLink);

    // Server, users and the logged-on user.
    void WriteSiteInfoSection();
    void WriteUserListSection();
    void WriteUserDetailsSection();

    // Archive tree and permissions.
    bool WriteArchiveTreeSection(const QString& startPath, bool isLink, bool sorted);
    void WriteArchiveTreeLegend();
    void WriteFolderPermissions(const QString& folder);
    bool WriteArchiveACLSection(const QString& startPath, bool isLink, bool sortTree, bool withTitle);

    // Archives with settings and rules.
    bool WriteArchivesSection(const QString& startPath, bool withSubArchives, bool isLink);
    void WriteArchivePropertiesBlock(const QString& archivePath, bool onlyWithRules, int listIndex);
    void WriteArchiveSettings(const QString& folder);
    void WriteRuleDoc(const QString& archivePath, int ruleIndex);
    void WriteRuleDescription(const QString& archivePath, int ruleIndex);

    // Lists in the system archives.
    void WriteDeniedDomainsSection();
    void WritePermittedDomainsSection();
    void WriteAuthDomainsSection();
    void WriteEtrnDomainsSection();
    void WriteGrabMailboxesSection();

    /** Cover sheets, fax templates, broadcast lists with their files' text, and graphics. */
    void WriteResourcesSection();

    /** The shared scratch list of the sections (archive list, paths, list rows). */
    FlatTable WorkTable{QVariant()};
    /** Access entries of one folder; the rule order of an archive while its rules are written. */
    QStringList ACLList{QString()};
    /** Remaining depth of the running tree walk. */
    qint32 ArchiveListCount = 0;
    DvArchive DocArchive;
    DvRule DocRule;

private:
    void titleBar(const QString& anchor, const QString& title);
    void writeRuleConditions();
    void writeDestinations();
    void collectSectionArchives(const QString& folder);
    void writeArchivePropertiesList(bool onlyWithRout, bool withSubArchives);
    void writeSortOrderTable(const QString& folder);
    bool passesSectionFilter(const DvArchive& archive) const;
    struct ListSection;
    void writeListSection(const ListSection& section);
    /** Opens a system archive below the root and reads its entries; false when it has none. */
    bool collectListEntries(const QString& relPath, int width, const std::function<void(const DvItem&)>& addRow);
    QString maskedPassword(const QString& value) const;
    void writeBroadcastListsBlock(const DvResult<DvResourceList>& lists);

    AppContext& m_ctx;
    HtmlReport& m_report;
    int m_statRowCount = 0;
    /** The folder of each collected path, for names the path lookup cannot take back. */
    QHash<QString, QString> m_pathFolders;
};

/**
 * The contents of the user statistics into any open report: "Inhalt", then per user a link
 * "#usr<n>", n from 1. Two values per user, the name first.
 */
void WriteUserStatsToc(HtmlReport& report, const QStringList& statTocList);

// ---- archive list (shared by the tree, the permissions and the structure export) ----

/** Empties the list to one placeholder element, clears the cancel request, sets the depth. */
void ResetArchiveList(FlatTable& workTable, qint32& archiveListCount, qint32 treeDepth);
/**
 * Appends the archive's row (full path, display name, UNC folder, kind) and, depth permitting, those
 * below it, depth first; links are neither listed nor entered, nor folders outside their parent's.
 */
void CollectArchiveTree(AppContext& ctx, FlatTable& workTable, qint32& archiveListCount, const QString& archivePath,
                        bool keepHidden);

// ---- files of an archive folder ----

/** The value of key in archive.ini: the first line whose name before "=" is key (any case); all after "=". */
QString GetArchiveIniValue(const QString& folder, const QString& key, bool plain);
QString GetArchiveLayoutFile(const QString& folder);
bool IsRemoteAccessOn(const QString& folder);
bool HasSortFile(const QString& folder);
/** The joined strings of one tag of an archive record image. */
QString GetAddTaggedString(const QByteArray& image, int tag);
QString GetPrintIntervalText(const QByteArray& image);
QString GetPrinterText(int number);
/** The value of the first KEY=value line (from the second line on) whose upper case begins with key. */
QString GetEntryKeyValue(const QString& text, const QString& key);
