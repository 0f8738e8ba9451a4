/*
 * Takes search terms from the user, lists the hits and works on the selected ones. startSearch
 * turns the fields into m_query and m_scope; requery asks the backend, showHits sorts the answer
 * and fill rebuilds the rows, so that position p in the list belongs to m_hits[p - 1]. Meanwhile a
 * worker thread brings the index up to date. Its reports come back as queued calls to
 * showProgress, which sets further queries going by timer, and its end leads to workerDone or to
 * the next run. Widgets are touched on the window's thread; the stop flag, the result and the time
 * of the last input cross between the two.
 */
#include "search/widgets/searchwindow.h"

#include "common/pathtext.h"
#include "dvhost/dvconstants.h"
#include "panes/paneicons.h"
#include "panes/widgets/pb.h"
#include "platform/core/errorlogport.h"
#include "platform/fs/fileio.h"
#include "platform/ui/msgboxstyle.h"
#include "platform/ui/uiport.h"
#include "platform/ui/widgets/vblistview.h"
#include "search/searchcsv.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCollator>
#include <QComboBox>
#include <QDateEdit>
#include <QElapsedTimer>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

/** The kinds the list can be narrowed to, named as the filter names them. */
struct KindChoice
{
    const char16_t* label;
    int kind; ///< -1: every kind
};
constexpr KindChoice kKinds[] = {
    {u"Alle Arten", -1},
    {u"EMails", DvKind::EMail},
    {u"Faxe", DvKind::Fax},
    {u"SMS", DvKind::Sms},
    {u"Sprachdateien", DvKind::Voice},
    {u"DMail", DvKind::DMail},
    {u"Termine", DvKind::Appointment},
    {u"Aufgaben", DvKind::Task},
    {u"Adressen", DvKind::Address},
};

// Identifies an entry across refills. The number comes last and holds no '|', so two different
// entries cannot get the same key even if an archive id contains that character.
QString hitKey(const SearchHit& h) { return h.archiveId + u'|' + QString::number(h.number); }

/** How long the index's reading rests after the user's last key, click or wheel turn. */
constexpr qint64 kUserPauseMs = 400;

/** Re-queries while the index catches up at most this often: a list refilled on every archive would flicker. */
constexpr int kRequeryMs = 300;

/** German order whatever the machine's locale: "Ärger" beside "Anton", "alpha" before "Beta". */
int compareText(const QString& a, const QString& b)
{
    // Built at the first call and kept, since a sort calls this many times. Numeric mode compares
    // runs of digits by value, so "Rechnung 9" comes before "Rechnung 10".
    static const QCollator collator = [] {
        QCollator c(QLocale(QLocale::German, QLocale::Germany));
        c.setCaseSensitivity(Qt::CaseInsensitive);
        c.setNumericMode(true);
        return c;
    }();
    return collator.compare(a, b);
}

} // namespace

SearchWindow::SearchWindow(std::unique_ptr<SearchBackend> backend, UiPort* ui, SearchWindowHooks hooks, QWidget* parent)
    : QWidget(parent, Qt::Window)
    , m_backend(std::move(backend))
    , m_ui(ui)
    , m_hooks(std::move(hooks))
{
    setObjectName(u"SearchWindow"_s);
    setWindowTitle(u"Suchen"_s);
    // build comes first, as the calls below reach into the widgets it makes. No query may run
    // before m_requery exists either, because requery sets its interval.
    build();
    m_requery = new QTimer(this);
    m_requery->setSingleShot(true);
    m_requery->setInterval(kRequeryMs);
    connect(m_requery, &QTimer::timeout, this, [this] { requery(); });
    takeActiveArchive();
    updateButtons();
    // The index reads the tree in the background; while the user types, clicks or scrolls anywhere in
    // the program it pauses, so that the work in hand keeps its pace.
    qApp->installEventFilter(this);
    // The refresh asks this on the worker thread, so it captures m_lastInput and not the window.
    // After an input at 1000 ms it answers true up to 1399 and false from 1400 on.
    m_backend->setBusyProbe(
        [last = m_lastInput] { return QDateTime::currentMSecsSinceEpoch() - last->load() < kUserPauseMs; });
}

// The worker holds a plain pointer to the backend and names this window in its reports, so it must
// be gone before the members are destroyed.
SearchWindow::~SearchWindow() { stopWorker(); }

void SearchWindow::build()
{
    auto* top = new QVBoxLayout(this);

    auto* query = new QGroupBox(u"Suchbegriffe"_s, this);
    auto* form = new QGridLayout(query);
    m_words = new QLineEdit(query);
    m_words->setObjectName(u"SearchWords"_s);
    m_words->setPlaceholderText(u"Wörter, \"Wortfolge\", rechn*, von:, an:, datum:2024-01-01..2024-03-31"_s);
    m_from = new QLineEdit(query);
    m_from->setObjectName(u"SearchFrom"_s);
    m_to = new QLineEdit(query);
    m_to->setObjectName(u"SearchTo"_s);
    m_sinceOn = new QCheckBox(u"a&b"_s, query);
    m_sinceOn->setObjectName(u"SearchSinceOn"_s);
    m_since = new QDateEdit(QDate::currentDate().addYears(-1), query);
    m_since->setObjectName(u"SearchSince"_s);
    m_untilOn = new QCheckBox(u"b&is"_s, query);
    m_untilOn->setObjectName(u"SearchUntilOn"_s);
    m_until = new QDateEdit(QDate::currentDate(), query);
    m_until->setObjectName(u"SearchUntil"_s);
    for (QDateEdit* d : {m_since, m_until}) {
        d->setCalendarPopup(true);
        d->setDisplayFormat(u"dd.MM.yyyy"_s);
        d->setEnabled(false);
    }
    connect(m_sinceOn, &QCheckBox::toggled, m_since, &QWidget::setEnabled);
    connect(m_untilOn, &QCheckBox::toggled, m_until, &QWidget::setEnabled);
    m_kind = new QComboBox(query);
    m_kind->setObjectName(u"SearchKind"_s);
    for (const KindChoice& k : kKinds)
        m_kind->addItem(QString::fromUtf16(k.label), k.kind);

    auto* wordsLabel = new QLabel(u"&Wörter:"_s, query);
    wordsLabel->setBuddy(m_words);
    auto* fromLabel = new QLabel(u"V&on:"_s, query);
    fromLabel->setBuddy(m_from);
    auto* toLabel = new QLabel(u"A&n:"_s, query);
    toLabel->setBuddy(m_to);
    auto* dateLabel = new QLabel(u"Datum:"_s, query);
    auto* kindLabel = new QLabel(u"A&rt:"_s, query);
    kindLabel->setBuddy(m_kind);
    form->addWidget(wordsLabel, 0, 0);
    form->addWidget(m_words, 0, 1, 1, 5);
    form->addWidget(fromLabel, 1, 0);
    form->addWidget(m_from, 1, 1, 1, 2);
    form->addWidget(toLabel, 1, 3);
    form->addWidget(m_to, 1, 4, 1, 2);
    form->addWidget(dateLabel, 2, 0);
    auto* dates = new QHBoxLayout;
    dates->addWidget(m_sinceOn);
    dates->addWidget(m_since);
    dates->addSpacing(12);
    dates->addWidget(m_untilOn);
    dates->addWidget(m_until);
    dates->addStretch(1);
    form->addLayout(dates, 2, 1, 1, 2);
    form->addWidget(kindLabel, 2, 3);
    form->addWidget(m_kind, 2, 4, 1, 2);
    form->setColumnStretch(1, 1);
    form->setColumnStretch(4, 1);

    m_below = new QRadioButton(query);
    m_below->setObjectName(u"SearchBelow"_s);
    m_tree = new QRadioButton(u"im ganzen &Archivbaum"_s, query);
    m_tree->setObjectName(u"SearchTree"_s);
    m_tree->setChecked(true);
    auto* scope = new QHBoxLayout;
    scope->addWidget(m_below, 1);
    scope->addWidget(m_tree);
    form->addLayout(scope, 3, 0, 1, 6);
    top->addWidget(query);

    auto* actions = new QHBoxLayout;
    m_search = new QPushButton(u"&Suchen"_s, this);
    m_search->setObjectName(u"SearchStart"_s);
    m_search->setDefault(true);
    m_cancel = new QPushButton(u"Abbrechen"_s, this);
    m_cancel->setObjectName(u"SearchCancel"_s);
    m_progress = new QProgressBar(this);
    m_progress->setObjectName(u"SearchProgress"_s);
    m_progress->setTextVisible(true);
    m_progress->setVisible(false);
    m_status = new QLabel(this);
    m_status->setObjectName(u"SearchStatus"_s);
    m_status->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_count = new QLabel(this);
    m_count->setObjectName(u"SearchCount"_s);
    actions->addWidget(m_search);
    actions->addWidget(m_cancel);
    actions->addWidget(m_progress, 3);
    actions->addWidget(m_status, 2);
    actions->addWidget(m_count);
    top->addLayout(actions);
    connect(m_search, &QPushButton::clicked, this, [this] { startSearch(); });
    connect(m_cancel, &QPushButton::clicked, this, [this] { cancel(); });
    for (QLineEdit* e : {m_words, m_from, m_to})
        connect(e, &QLineEdit::returnPressed, this, [this] { startSearch(); });

    m_list = new VbListView(this);
    m_list->setObjectName(u"SearchResults"_s);
    m_list->setMultiSelect(true);
    m_list->setHideSelection(false);
    m_model = m_list->listModel();
    // The archive pane's pictures, one per kind of entry.
    PB& pictures = PB::instance();
    if (pictures.MOXSmallArchiveIcons.count() == 0)
        pictures.InitImageLists();
    m_model->setSmallIcons(&pictures.MOXSmallArchiveIcons);
    for (const QString& c : {u"Betreff"_s, u"Absender"_s, u"Datum"_s, u"Archiv"_s})
        m_model->addColumn(c);
    m_list->header()->setSortIndicatorShown(true);
    m_list->header()->setStretchLastSection(true);
    m_list->installEventFilter(this);
    connect(m_list, &VbListView::columnClick, this, [this](int column) { sortBy(column); });
    connect(m_list, &QAbstractItemView::doubleClicked, this, [this] { openSelected(); });
    connect(m_list->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { updateButtons(); });
    top->addWidget(m_list, 1);

    auto* buttons = new QHBoxLayout;
    m_openButton = new QPushButton(u"Ö&ffnen"_s, this);
    m_openButton->setObjectName(u"SearchOpen"_s);
    m_showButton = new QPushButton(u"Im Archiv &zeigen"_s, this);
    m_showButton->setObjectName(u"SearchShow"_s);
    m_copyButton = new QPushButton(u"&Kopieren…"_s, this);
    m_copyButton->setObjectName(u"SearchCopy"_s);
    m_copyButton->setToolTip(u"Markierte Treffer eines Archivs in das andere Fenster kopieren, "
                             u"bei Dateiansicht in deren Verzeichnis exportieren"_s);
    m_moveButton = new QPushButton(u"&Verschieben…"_s, this);
    m_moveButton->setObjectName(u"SearchMove"_s);
    m_moveButton->setToolTip(u"Markierte Treffer eines Archivs in das andere Fenster verschieben"_s);
    m_csvButton = new QPushButton(u"Als &CSV speichern…"_s, this);
    m_csvButton->setObjectName(u"SearchCsv"_s);
    auto* close = new QPushButton(u"Sc&hließen"_s, this);
    close->setObjectName(u"SearchClose"_s);
    for (QPushButton* b : {m_openButton, m_showButton, m_copyButton, m_moveButton, m_csvButton})
        buttons->addWidget(b);
    buttons->addStretch(1);
    buttons->addWidget(close);
    top->addLayout(buttons);
    connect(m_openButton, &QPushButton::clicked, this, [this] { openSelected(); });
    connect(m_showButton, &QPushButton::clicked, this, [this] { showSelectedInArchive(); });
    connect(m_copyButton, &QPushButton::clicked, this, [this] { runPaneOperation(0); });
    connect(m_moveButton, &QPushButton::clicked, this, [this] { runPaneOperation(1); });
    connect(m_csvButton, &QPushButton::clicked, this, [this] { exportCsv(); });
    connect(close, &QPushButton::clicked, this, &QWidget::close);
    // Esc as in the progress window: it stops the reading first, and closes once nothing runs.
    auto* escape = new QAction(this);
    escape->setShortcut(QKeySequence(Qt::Key_Escape));
    escape->setShortcutContext(Qt::WindowShortcut);
    addAction(escape);
    // m_worker stays set until the finished handler has run, so a second Esc while the thread is
    // still stopping cancels again and does not close the window.
    connect(escape, &QAction::triggered, this, [this] {
        if (m_worker)
            cancel();
        else
            QWidget::close();
    });

    resize(900, 560);
}

// Asks the hook for the active archive, whose id becomes the scope when the narrower choice is
// ticked. While the id is empty that choice is disabled, and the tick moves to the whole tree.
void SearchWindow::takeActiveArchive()
{
    if (m_hooks.activeArchive)
        std::tie(m_activeId, m_activePath) = m_hooks.activeArchive();
    const bool known = !m_activeId.isEmpty();
    m_below->setText(known ? u"in &diesem Archiv und darunter: "_s + m_activePath
                           : u"in &diesem Archiv und darunter"_s);
    m_below->setToolTip(m_activePath);
    m_below->setEnabled(known);
    if (!known)
        m_tree->setChecked(true);
}

// Reads the fields into a query, lists what the index has and sets a refresh going. Returns false,
// with the reason in the status line, when the words do not parse, the dates are reversed or
// nothing is asked for; the list and a running refresh then stay as they are.
bool SearchWindow::startSearch()
{
    SearchQuery q;
    if (auto parsed = parseSearchQuery(m_words->text(), q); !parsed) {
        m_status->setText(parsed.error().text);
        return false;
    }
    // The fields narrow what the words field says; a filter typed there and in a field both hold.
    const auto addFilter = [](QString& into, const QLineEdit* field) {
        // "a" from the words field and "b" from the edit give "a b"; an edit whose text folds to
        // nothing leaves the filter alone.
        const QString folded = foldSearchText(field->text().simplified());
        if (!folded.isEmpty())
            into = into.isEmpty() ? folded : into + u' ' + folded;
    };
    addFilter(q.from, m_from);
    addFilter(q.to, m_to);
    // The later start and the earlier end win, so both ranges hold: a typed start of 2024-01-01
    // and 2024-02-15 in the field give 2024-02-15.
    if (m_sinceOn->isChecked())
        q.since = q.since ? std::max(*q.since, m_since->date()) : m_since->date();
    if (m_untilOn->isChecked())
        q.until = q.until ? std::min(*q.until, m_until->date()) : m_until->date();
    if (const int kind = m_kind->currentData().toInt(); kind >= 0)
        q.kind = kind;
    // Tested after the merge, since each source may be in order by itself and the two together
    // still leave no day.
    if (q.since && q.until && *q.since > *q.until) {
        m_status->setText(u"Das Datum „ab“ liegt nach dem Datum „bis“."_s);
        return false;
    }
    if (q.isEmpty()) {
        m_status->setText(u"Bitte Wörter, Absender, Empfänger oder ein Datum angeben."_s);
        return false;
    }

    // From here on requery and startRefresh read these members and not the fields, so typing on
    // does not change a search under way. An empty scope stands for the whole tree.
    m_query = q;
    m_scope = m_below->isChecked() ? m_activeId : QString();
    m_status->clear();
    // What the index holds now is listed at once; the archives changed since follow.
    requery();
    // Every search reads the tree anew, so that it misses nothing saved before it began. A refresh
    // still running is stopped first, without waiting here: it ends between two archives.
    if (m_worker) {
        // m_restart makes the finished handler start the next run, which takes the m_scope set
        // above. Raising m_run at once makes showProgress drop the old run's reports that are
        // still queued.
        m_stop->store(true);
        m_restart = true;
        ++m_run;
    } else
        startRefresh();
    updateButtons();
    return true;
}

// Starts one worker; callers make sure that m_worker is null. Each run gets its own stop flag,
// result and number, so a late report of an earlier run cannot be taken for one of this run.
void SearchWindow::startRefresh()
{
    m_stop = std::make_shared<std::atomic_bool>(false);
    m_progress->setRange(0, 0);
    m_progress->setFormat(u"Index wird aktualisiert…"_s);
    m_progress->setVisible(true);
    SearchBackend* backend = m_backend.get();
    const QString scope = m_scope;
    const std::shared_ptr<std::atomic_bool> stop = m_stop;
    const quint64 run = ++m_run;
    auto result = std::make_shared<DvResult<void>>();
    // The window waits for the thread before it goes (stopWorker), so the worker may name it.
    m_worker = QThread::create([this, backend, scope, stop, run, result] {
        *result = backend->refresh(
            scope,
            [this, run](int done, int total) {
                // The window's thread draws; the worker only reports.
                QMetaObject::invokeMethod(
                    this, [this, run, done, total] { showProgress(run, done, total); }, Qt::QueuedConnection);
            },
            stop.get());
    });
    QThread* worker = m_worker;
    // With this as the context the handler runs on the window's thread, after the worker's
    // function has returned. *result is complete by then and needs no lock.
    connect(worker, &QThread::finished, this, [this, worker, result] {
        if (m_worker != worker)
            return; // the window stopped this one and has let it go
        m_worker = nullptr;
        worker->deleteLater();
        // A run stopped for a newer search does not reach workerDone, so its cancelled result does
        // not show up in the status line.
        if (std::exchange(m_restart, false))
            startRefresh();
        else
            workerDone(*result);
        updateButtons();
    });
    worker->start(QThread::LowPriority);
}

void SearchWindow::showProgress(quint64 run, int done, int total)
{
    if (run != m_run || !m_worker)
        return;
    // At least 1, since a range of 0 to 0 would turn the bar back into the busy one without a
    // known total.
    m_progress->setRange(0, std::max(total, 1));
    m_progress->setValue(done);
    m_progress->setFormat(u"Index: %1 von %2 Archiven"_s.arg(done).arg(total));
    // Started if idle, not restarted: reports that come faster than the interval would otherwise
    // push the query back again and again, and the list would stand still meanwhile.
    if (!m_requery->isActive())
        m_requery->start();
}

// Ends a run that no newer search has replaced. The pending timer is stopped because the query
// made here is the run's final look at the index.
void SearchWindow::workerDone(const DvResult<void>& result)
{
    m_requery->stop();
    m_progress->setVisible(false);
    for (const QString& note : m_backend->takeNotices())
        WriteErrorLog(u"Suchindex"_s, 0, note, 1);
    requery();
    // Comes after requery, so that the failure of the refresh replaces a message that a failed
    // find left there.
    if (!result) {
        m_status->setText(result.error().number == SearchIndex::Cancelled
                              ? u"Abgebrochen: die Liste zeigt den Stand des Index."_s
                              : u"Index nicht aktualisiert: "_s + result.error().text);
    }
    updateButtons();
}

// Asks the worker to stop and returns at once; the finished handler does the rest. Clearing
// m_restart also drops a refresh that was waiting for the old run to end.
void SearchWindow::cancel()
{
    if (!m_worker)
        return;
    m_stop->store(true);
    m_restart = false;
    m_status->setText(u"Wird abgebrochen…"_s);
}

void SearchWindow::stopWorker()
{
    if (!m_worker)
        return;
    m_stop->store(true);
    QThread* worker = m_worker;
    // Cleared before the wait, so that a finished signal still queued no longer matches and the
    // handler leaves the thread alone. It is deleted below, which QThread allows once the thread
    // has ended.
    m_worker = nullptr;
    // The refresh stops between two archives; the window does not go before the thread has.
    worker->wait();
    delete worker;
    m_requery->stop();
    m_progress->setVisible(false);
}

// Runs the current query against the index and lists the result. If find fails, the rows and
// m_hits stay as they were and the error goes to the status line.
void SearchWindow::requery()
{
    QElapsedTimer took;
    took.start();
    auto found = m_backend->find(m_query, m_scope);
    if (!found) {
        m_status->setText(found.error().text);
        return;
    }
    showHits(std::move(*found));
    // A query that lists half the tree takes a while to list: the window then looks again less often,
    // so listing never takes more than a fifth of its time while the index catches up.
    m_requery->setInterval(int(std::clamp<qint64>(4 * took.elapsed(), kRequeryMs, 5000)));
}

// Sorts the hits by the chosen column and refills the list. Hits that compare equal keep the order
// they came in, so a fresh result, which find returns newest first, stays newest first among equal
// subjects.
void SearchWindow::showHits(QList<SearchHit> hits)
{
    m_hits = std::move(hits);
    const int column = m_sortColumn;
    const bool down = m_sortDescending;
    std::stable_sort(m_hits.begin(), m_hits.end(), [column, down](const SearchHit& a, const SearchHit& b) {
        int c = 0;
        switch (column) {
        case Subject: c = compareText(a.subject, b.subject); break;
        case Sender: c = compareText(a.sender, b.sender); break;
        case Archive:
            c = compareText(a.archivePath, b.archivePath);
            if (c == 0)
                c = a.number < b.number ? -1 : a.number > b.number ? 1 : 0;
            break;
        default: c = a.date < b.date ? -1 : a.date > b.date ? 1 : 0; break;
        }
        // Descending turns the comparison round instead of negating it: !(c < 0) would be true for
        // equal hits, which std::stable_sort does not allow.
        return down ? c > 0 : c < 0;
    });
    fill();
}

void SearchWindow::fill()
{
    // The selection and the current row survive a refill by their entries, not their rows.
    // Read from the rows still shown: m_hits may already be in another order.
    QSet<QString> selected;
    for (int p : m_list->selectedPositions())
        if (const VbListModel::Item* it = m_model->item(p))
            selected.insert(it->key);
    const VbListModel::Item* current = m_model->item(m_list->currentPosition());
    const QString currentKey = current ? current->key : QString();

    m_model->clearItems();
    for (const SearchHit& h : m_hits)
        m_model->addItem({hitKey(h),
                          h.subject,
                          {h.sender, FormatDateText(h.date), h.archivePath},
                          PaneIcons::GetItemIcon(h.kind, 0)});
    // Positions count from 1, so 0 can stand for no current row. An entry that is no longer among
    // the hits drops out of the selection here.
    QList<int> positions;
    int currentPosition = 0;
    for (int p = 1; p <= m_model->count(); ++p) {
        const QString& key = m_model->item(p)->key;
        if (selected.contains(key))
            positions << p;
        if (key == currentKey)
            currentPosition = p;
    }
    // Set before the selection, because making a row current can select it and would disturb the
    // restored one.
    if (currentPosition > 0)
        m_list->setCurrentIndex(m_list->viewIndexOf(currentPosition));
    m_list->selectPositions(positions);
    if (!m_columnsSized && !m_hits.isEmpty())
        sizeColumns();
    m_list->header()->setSortIndicator(m_sortColumn - 1, m_sortDescending ? Qt::DescendingOrder : Qt::AscendingOrder);
    m_count->setText(m_hits.size() == 1 ? u"1 Treffer"_s : u"%1 Treffer"_s.arg(m_hits.size()));
    // Called directly, since the CSV button depends on m_hits and a change there need not bring a
    // selection signal.
    updateButtons();
}

void SearchWindow::sizeColumns()
{
    // Once per window: the date whole, the texts sharing the rest; the user's own widths stay.
    m_columnsSized = true;
    const QFontMetrics fm(m_list->font());
    const int date = fm.horizontalAdvance(u"00.00.0000 00:00:00"_s) + 3 * fm.averageCharWidth();
    // With a viewport of 900 pixels and a date column of 140, 760 are left: 304 for the subject,
    // 212 for the sender and the other 244 for the archive, which as the last section stretches.
    // The floor of 300 keeps the widths positive in a very narrow view.
    const int rest = std::max(m_list->viewport()->width() - date, 300);
    m_list->setColumnWidth(Subject - 1, rest * 40 / 100);
    m_list->setColumnWidth(Sender - 1, rest * 28 / 100);
    m_list->setColumnWidth(Date - 1, date);
}

void SearchWindow::sortBy(int column)
{
    if (column < Subject || column > Archive)
        return;
    if (column == m_sortColumn)
        m_sortDescending = !m_sortDescending;
    else {
        m_sortColumn = column;
        m_sortDescending = column == Date; // the newest first, texts from A
    }
    // Works because showHits takes its argument by value: the parameter takes the rows over before
    // they are assigned back to m_hits.
    showHits(std::move(m_hits));
}

// Right as long as the rows mirror m_hits, so it must not be called between the sort in showHits
// and the end of fill.
QList<SearchHit> SearchWindow::selectedHits() const
{
    QList<SearchHit> out;
    for (int p : m_list->selectedPositions())
        if (p >= 1 && p <= m_hits.size())
            out << m_hits.at(p - 1);
    return out;
}

// Derives the buttons from the selection, the hooks, m_hits and m_worker. Code that changes one of
// these without a selection signal has to call it.
void SearchWindow::updateButtons()
{
    const QList<int> selected = m_list->selectedPositions();
    const bool any = !selected.isEmpty();
    m_openButton->setEnabled(selected.size() == 1 && bool(m_hooks.open));
    m_showButton->setEnabled(any && bool(m_hooks.showInArchive));
    m_copyButton->setEnabled(any && bool(m_hooks.paneOperation));
    m_moveButton->setEnabled(any && bool(m_hooks.paneOperation));
    m_csvButton->setEnabled(!m_hits.isEmpty());
    m_cancel->setEnabled(m_worker != nullptr);
}

// Double click and Enter get here without the button, so its conditions are tested again. An empty
// text from the hook clears the status line.
void SearchWindow::openSelected()
{
    const QList<SearchHit> hits = selectedHits();
    const int current = m_list->selectedPosition();
    if (hits.isEmpty() || !m_hooks.open || current < 1 || current > m_hits.size())
        return;
    const QString why = m_hooks.open(m_hits.at(current - 1));
    m_status->setText(why);
}

// Returns the selected hits if they share one archive. An empty list means that nothing is
// selected or, after the message, that the selection is mixed; callers simply return in both
// cases.
QList<SearchHit> SearchWindow::selectionOfOneArchive(const QString& what) const
{
    const QList<SearchHit> hits = selectedHits();
    if (hits.isEmpty())
        return {};
    for (const SearchHit& h : hits)
        if (h.archiveId != hits.first().archiveId) {
            // The pane holds one archive: its operations take entries of that one only.
            if (m_ui)
                m_ui->msgBox(what
                                 + u" geht nur mit Treffern aus einem Archiv. Bitte nur Treffer eines "
                                   u"Archivs markieren (Spalte „Archiv“ sortieren)."_s,
                             VbMsg::OKOnly | VbMsg::Exclamation, u"Suchen"_s);
            return {};
        }
    return hits;
}

void SearchWindow::showSelectedInArchive()
{
    const QList<SearchHit> hits = selectionOfOneArchive(u"Im Archiv zeigen"_s);
    if (hits.isEmpty() || !m_hooks.showInArchive)
        return;
    QList<qint32> numbers;
    for (const SearchHit& h : hits)
        numbers << h.number;
    // A negative answer stands for an archive not found, any other for the number of entries
    // visible there: 3 for 5 selected ones reads "3 von 5".
    const int shown = m_hooks.showInArchive(hits.first().archiveId, numbers);
    if (shown < 0)
        m_status->setText(u"Archiv nicht gefunden: "_s + hits.first().archivePath);
    else if (shown < numbers.size())
        // The pane's filter or its item limit hides entries the index knows.
        m_status->setText(u"%1 von %2 Einträgen im Archivfenster sichtbar (Filter?)"_s.arg(shown).arg(numbers.size()));
    else
        m_status->clear();
}

void SearchWindow::runPaneOperation(int mode)
{
    const QList<SearchHit> hits = selectionOfOneArchive(mode == 0 ? u"Kopieren"_s : u"Verschieben"_s);
    if (hits.isEmpty() || !m_hooks.paneOperation)
        return;
    QList<qint32> numbers;
    for (const SearchHit& h : hits)
        numbers << h.number;
    m_hooks.paneOperation(mode, hits.first().archiveId, numbers);
    // Whatever the operation did, the next look at the index shows the tree as it is now.
    if (!m_query.isEmpty() && !m_worker)
        requery();
}

// Writes the whole list in the order shown, whatever is selected.
void SearchWindow::exportCsv()
{
    if (!m_ui || m_hits.isEmpty())
        return;
    const auto name = m_ui->saveFileName(u"Suchergebnis als CSV speichern"_s,
                                         u"CSV (Trennzeichen getrennt) (*.csv)|*.csv"_s, m_csvFile);
    if (!name || name->isEmpty())
        return;
    // Kept before the writing, so the next dialog proposes this name even after a failed attempt.
    m_csvFile = *name;
    const QString failed = writeCsv(*name);
    if (!failed.isEmpty())
        m_ui->msgBox(u"Fehler beim Schreiben von "_s + *name + u": "_s + failed, VbMsg::Critical | VbMsg::OKOnly,
                     u"Fehler"_s);
}

QString SearchWindow::writeCsv(const QString& file) const
{
    const auto written = writeSearchResultsCsv(file, m_hits);
    return written ? QString() : FileIo::causeOf(written.error());
}

// Installed on the application as well as on the list, so it also sees input meant for other
// windows, which it notes and passes on.
bool SearchWindow::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::MouseButtonPress:
    case QEvent::Wheel: m_lastInput->store(QDateTime::currentMSecsSinceEpoch()); break;
    default: break;
    }
    // The test for m_list matters because Return in other widgets has to reach them. Returning
    // true ends the event here, so the list does not handle the key as well.
    if (watched == m_list && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            openSelected();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// cancel also drops a waiting restart, so no new refresh begins behind the closed window. A thread
// still running then is waited for in the destructor.
void SearchWindow::closeEvent(QCloseEvent* event)
{
    // The refresh ends on its own between two archives; the window does not wait for it here.
    cancel();
    QWidget::closeEvent(event);
}
