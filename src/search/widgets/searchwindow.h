#pragma once

#include "search/widgets/searchbackend.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <atomic>
#include <functional>
#include <memory>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QThread;
class QTimer;
class UiPort;
class VbListModel;
class VbListView;

/** What the search window asks of the main window; each may be left empty (the action then does nothing). */
struct SearchWindowHooks
{
    /** The archive the active pane shows (ArchiveID) and its full path, for "in diesem Archiv und darunter". */
    std::function<std::pair<QString, QString>()> activeArchive;
    /** Opens the entry as the pane opens a message; why it did not, empty when it did. */
    std::function<QString(const SearchHit&)> open;
    /**
     * Shows the archive in the active archive pane with these entries selected: how many the pane
     * lists and selected, -1 when the archive is not there.
     */
    std::function<int(const QString& archiveId, const QList<qint32>& numbers)> showInArchive;
    /** The pane's copy (0) or move (1) of the entries, once they are shown selected in the active pane. */
    std::function<void(int mode, const QString& archiveId, const QList<qint32>& numbers)> paneOperation;
};

/**
 * @brief "Suchen…": a query over the user's index of the tree, its hits listed as the archive pane
 * lists entries.
 *
 * Not modal. A search lists at once what the index holds, then brings the index up to date on a
 * worker thread and lists again as archives come in, so the window keeps answering while a large
 * tree is read; "Abbrechen" or Esc stops the reading between two archives. Each search reads the
 * tree anew, so a hit never names an entry gone nor misses one saved before the search began.
 */
class SearchWindow : public QWidget
{
    Q_OBJECT
public:
    SearchWindow(std::unique_ptr<SearchBackend> backend, UiPort* ui, SearchWindowHooks hooks,
                 QWidget* parent = nullptr);
    ~SearchWindow() override;

    /** Columns of the list, as sortBy counts them. */
    enum Column
    {
        Subject = 1,
        Sender,
        Date,
        Archive,
    };

    /** Runs the search the fields describe; false when they make no search (the reason is shown). */
    bool startSearch();
    /** Stops the index's catching up between two archives; the hits so far stay. */
    void cancel();
    /** A refresh runs, or winds down after cancel. */
    bool running() const { return m_worker != nullptr; }

    /** Sorts by a column (1-based); the same column again turns the order round. */
    void sortBy(int column);

    /** The hits in list order. */
    const QList<SearchHit>& hits() const { return m_hits; }
    /** The selected hits in list order. */
    QList<SearchHit> selectedHits() const;

    /** Opens the current hit (Enter, double click) through the hooks. */
    void openSelected();
    /** The selected hits, all of one archive, shown selected in the active archive pane. */
    void showSelectedInArchive();
    /** The pane's copy (0) or move (1) of the selected hits, all of one archive. */
    void runPaneOperation(int mode);
    /** Asks for a file and writes the list as CSV. */
    void exportCsv();
    /** Writes the list as CSV to file; the failure's text, empty when written. */
    QString writeCsv(const QString& file) const;

    // The fields, for the tests and the window's owner.
    QLineEdit* wordsField() const { return m_words; }
    QLineEdit* fromField() const { return m_from; }
    QLineEdit* toField() const { return m_to; }
    QCheckBox* sinceBox() const { return m_sinceOn; }
    QDateEdit* sinceField() const { return m_since; }
    QCheckBox* untilBox() const { return m_untilOn; }
    QDateEdit* untilField() const { return m_until; }
    QComboBox* kindField() const { return m_kind; }
    QRadioButton* belowButton() const { return m_below; }
    QRadioButton* treeButton() const { return m_tree; }
    VbListView* list() const { return m_list; }
    QLabel* countLabel() const { return m_count; }
    QLabel* statusLabel() const { return m_status; }
    QProgressBar* progressBar() const { return m_progress; }
    QPushButton* cancelButton() const { return m_cancel; }

    /** Takes the active pane's archive for "in diesem Archiv und darunter" anew. */
    void takeActiveArchive();

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void build();
    void requery();
    void showHits(QList<SearchHit> hits);
    void fill();
    void sizeColumns();
    void startRefresh();
    void showProgress(quint64 run, int done, int total);
    void workerDone(const DvResult<void>& result);
    void stopWorker();
    void updateButtons();
    /** The hits selected, when they all lie in one archive; else says why and gives none. */
    QList<SearchHit> selectionOfOneArchive(const QString& what) const;

    std::unique_ptr<SearchBackend> m_backend;
    UiPort* m_ui;
    SearchWindowHooks m_hooks;

    SearchQuery m_query;
    QString m_scope;
    QString m_activeId, m_activePath;
    QList<SearchHit> m_hits;
    int m_sortColumn = Date;
    bool m_sortDescending = true;
    bool m_columnsSized = false;

    QThread* m_worker = nullptr;
    quint64 m_run = 0;      ///< counts refreshes, so a report of one replaced is dropped
    bool m_restart = false; ///< a search came while a refresh ran: read again once it has stopped
    std::shared_ptr<std::atomic_bool> m_stop;
    QTimer* m_requery = nullptr;
    /** When the user last pressed a key or button anywhere in the program (ms since the epoch). */
    std::shared_ptr<std::atomic<qint64>> m_lastInput = std::make_shared<std::atomic<qint64>>(0);
    QString m_csvFile;

    QLineEdit* m_words = nullptr;
    QLineEdit* m_from = nullptr;
    QLineEdit* m_to = nullptr;
    QCheckBox* m_sinceOn = nullptr;
    QDateEdit* m_since = nullptr;
    QCheckBox* m_untilOn = nullptr;
    QDateEdit* m_until = nullptr;
    QComboBox* m_kind = nullptr;
    QRadioButton* m_below = nullptr;
    QRadioButton* m_tree = nullptr;
    QPushButton* m_search = nullptr;
    QPushButton* m_cancel = nullptr;
    VbListView* m_list = nullptr;
    VbListModel* m_model = nullptr;
    QLabel* m_count = nullptr;
    QLabel* m_status = nullptr;
    QProgressBar* m_progress = nullptr;
    QPushButton* m_openButton = nullptr;
    QPushButton* m_showButton = nullptr;
    QPushButton* m_copyButton = nullptr;
    QPushButton* m_moveButton = nullptr;
    QPushButton* m_csvButton = nullptr;
};
