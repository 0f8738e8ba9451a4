#include "platform/ui/widgets/widgetui.h"

#include "platform/core/appinfo.h"
#include "platform/ui/msgboxstyle.h"
#include "platform/ui/vbfilter.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QInputDialog>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSpacerItem>
#include <QTextBoundaryFinder>
#include <QTimer>
#include <QTreeView>
#include <QUrl>

#include <algorithm>

namespace {

QString titleOr(const QString& title) { return title.isEmpty() ? AppInfo::title() : title; }

struct ButtonDef
{
    QMessageBox::StandardButton button;
    const char16_t* text;
};

ButtonDef buttonOf(int answer)
{
    switch (answer) {
    case VbMsg::Cancel: return {QMessageBox::Cancel, u"Abbrechen"};
    case VbMsg::Abort: return {QMessageBox::Abort, u"Abbrechen"};
    case VbMsg::Retry: return {QMessageBox::Retry, u"Wiederholen"};
    case VbMsg::Ignore: return {QMessageBox::Ignore, u"Ignorieren"};
    case VbMsg::Yes: return {QMessageBox::Yes, u"Ja"};
    case VbMsg::No: return {QMessageBox::No, u"Nein"};
    default: return {QMessageBox::Ok, u"OK"};
    }
}

const QLocale& german()
{
    static const QLocale locale(QLocale::German, QLocale::Germany);
    return locale;
}

/** Qt's file model writes sizes and dates in the machine's locale, whatever the default locale says. */
class GermanFileColumns : public QIdentityProxyModel
{
public:
    using QIdentityProxyModel::QIdentityProxyModel;

    QVariant data(const QModelIndex& index, int role) const override
    {
        // The file model's columns: name, size, type, date modified.
        constexpr int sizeColumn = 1;
        constexpr int dateColumn = 3;
        const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
        if (role != Qt::DisplayRole || !files || (index.column() != sizeColumn && index.column() != dateColumn))
            return QIdentityProxyModel::data(index, role);
        const QModelIndex source = mapToSource(index);
        if (index.column() == dateColumn)
            return german().toString(files->lastModified(source), QLocale::ShortFormat);
        return files->isDir(source) ? QString() : german().formattedDataSize(files->size(source));
    }
};

/**
 * Qt sizes the picker's columns for English texts ("128.88 GB", "mp3Folder"), so "Verzeichnis" and
 * "Änderungsdatum" show cut. This widens every column but the name to its header and the rows listed,
 * each time the file model adds rows (it lists a folder on a thread of its own), and widens the dialog
 * when the columns would no longer fit. Columns only grow: a column the user widened stays so.
 */
class ColumnFit : public QObject
{
public:
    ColumnFit(QFileDialog* dialog, QTreeView* view)
        : QObject(dialog)
        , m_dialog(dialog)
        , m_view(view)
    {
        m_pending.setSingleShot(true);
        connect(&m_pending, &QTimer::timeout, this, &ColumnFit::fit);
        const auto later = [this] { m_pending.start(0); };
        QAbstractItemModel* model = view->model();
        connect(model, &QAbstractItemModel::rowsInserted, this, later);
        connect(model, &QAbstractItemModel::layoutChanged, this, later);
        connect(model, &QAbstractItemModel::modelReset, this, later);
        connect(model, &QAbstractItemModel::dataChanged, this, later);
        dialog->installEventFilter(this);
        view->installEventFilter(this); // shown again when the user turns from list to details
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // On the dialog's own show the dialog widens before it is first drawn.
        if (event->type() == QEvent::Show && watched == m_dialog) {
            m_opening = true;
            fit();
        } else if (event->type() == QEvent::Show) {
            m_pending.start(0);
        }
        return false;
    }

private:
    void fit()
    {
        if (!m_dialog->isVisible() || !m_view->isVisible())
            return;
        QHeaderView* header = m_view->header();
        const QAbstractItemView* items = m_view; // QTreeView hides its sizeHintForColumn
        int last = header->count() - 1;
        while (last > 0 && header->isSectionHidden(last))
            --last;
        int total = 0;
        bool grown = false;
        for (int column = 0; column < header->count(); ++column) {
            if (header->isSectionHidden(column))
                continue;
            int width = header->sectionSize(column);
            // The name keeps its width (below, unless the screen is too narrow); long names may be cut there.
            if (column > 0) {
                const int needed = std::max(header->sectionSizeHint(column), items->sizeHintForColumn(column));
                if (column == last && header->stretchLastSection()) {
                    grown = grown || needed > width;
                    width = needed;
                } else if (needed > width) {
                    header->resizeSection(column, needed);
                    grown = true;
                    width = needed;
                }
            }
            total += width;
        }
        // The dialog widens to the columns while it opens (Qt may bring back wide columns of an earlier
        // picker) and whenever they grow; a dialog the user narrowed later stays so.
        const bool opening = m_opening;
        if (m_view->model()->rowCount(m_view->rootIndex()) > 0)
            m_opening = false;
        // A scroll bar that comes with later rows takes its room from the columns.
        int room = m_view->viewport()->width();
        if (!m_view->verticalScrollBar()->isVisible() && m_view->verticalScrollBarPolicy() != Qt::ScrollBarAlwaysOff)
            room -= m_view->verticalScrollBar()->sizeHint().width();
        const int missing = total - room;
        if (!(grown || opening) || missing <= 0 || m_dialog->isMaximized())
            return;
        const int wanted = m_dialog->width() + missing;
        int width = wanted;
        if (const QScreen* screen = m_dialog->screen())
            width = std::min(width, screen->availableGeometry().width());
        if (width > m_dialog->width())
            m_dialog->resize(width, m_dialog->height());
        // What the screen has no room for comes off the name, down to a name of some 20 letters.
        if (width < wanted && !header->isSectionHidden(0)) {
            const int least = m_view->fontMetrics().horizontalAdvance(QString(20, u'w'));
            const int name = header->sectionSize(0);
            if (name > least)
                header->resizeSection(0, std::max(least, name - (wanted - width)));
        }
    }

    QFileDialog* m_dialog;
    QTreeView* m_view;
    QTimer m_pending;
    bool m_opening = false;
};

/** A chooser in German whatever the machine's locale: Qt's own (a desktop's follows that locale). */
std::unique_ptr<QFileDialog> germanFileDialog(QWidget* parent, const QString& title)
{
    auto dialog = std::make_unique<QFileDialog>(parent, titleOr(title));
    dialog->setOption(QFileDialog::DontUseNativeDialog, true);
    dialog->setLocale(german());
    dialog->setProxyModel(new GermanFileColumns(dialog.get()));
    if (auto* view = dialog->findChild<QTreeView*>(QStringLiteral("treeView")))
        new ColumnFit(dialog.get(), view);
    return dialog;
}

// Qt's box wraps its text at blanks and after separators such as "/" only, and cuts a word wider than
// the box at the box's edge, without a mark (a folder name of 257 letters). Such a word gets an invisible
// break chance between its characters; words of ordinary length stay as they are. A text may hold
// zero-width spaces of its own (a name pasted from a web page): those stay, and the ones added are
// told apart from them by where they stand.
constexpr QChar kBreakChance(0x200B); // zero-width space
constexpr qsizetype kLongWord = 30;

/** The text as the box shows it, and for each of its positions (and its end) the position in the text. */
struct BreakableText
{
    QString shown;
    QList<qsizetype> origin;

    qsizetype added() const { return shown.size() - (origin.isEmpty() ? 0 : origin.last()); }
};

BreakableText breakableLongWords(const QString& text)
{
    BreakableText out;
    const auto take = [&out](QStringView part, qsizetype at) {
        for (qsizetype i = 0; i < part.size(); ++i)
            out.origin << at + i;
        out.shown += part;
    };
    QTextBoundaryFinder words(QTextBoundaryFinder::Line, text);
    qsizetype start = 0;
    for (qsizetype end = words.toNextBoundary(); end != -1; end = words.toNextBoundary()) {
        const QStringView word = QStringView(text).mid(start, end - start);
        if (word.size() <= kLongWord) {
            take(word, start);
            start = end;
            continue;
        }
        // Between characters as the reader sees them: a letter and its accents stay together.
        const QString letters = word.toString();
        QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, letters);
        qsizetype from = 0;
        for (qsizetype to = graphemes.toNextBoundary(); to != -1; to = graphemes.toNextBoundary()) {
            if (from > 0 && word[from - 1] != kBreakChance && word[from] != kBreakChance) {
                out.shown += kBreakChance;
                out.origin << start + from;
            }
            take(word.mid(from, to - from), start + from);
            from = to;
        }
        start = end;
    }
    out.origin << text.size();
    return out;
}

/** Text as Qt's plain-text copy spells it: line ends, paragraph marks and fixed blanks compared alike. */
QString copyForm(QStringView text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (c == u'\r' || c == u'\n' || c == QChar::ParagraphSeparator || c == QChar::LineSeparator)
            continue;
        out += c == QChar::Nbsp ? QChar(u' ') : c;
    }
    return out;
}

// What the user copies from a box is its text as given: the break chances added stay out of the
// clipboard, and the text's own ones stay in. A selection of the label is copied as the text's part it
// shows; the whole box as Qt copies it (title, text, buttons) gets the text back in place of the shown one.
void keepBreakChancesOutOfTheClipboard(QMessageBox& box, const QString& text, const BreakableText& shown)
{
    auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    // The label's selection counts "\r\n" as one position, as its text document holds it.
    QList<qsizetype> atShown;
    for (qsizetype i = 0; i < shown.shown.size();) {
        atShown << i;
        i += shown.shown.mid(i, 2) == u"\r\n" ? 2 : 1;
    }
    atShown << shown.shown.size();
    QClipboard* clipboard = QGuiApplication::clipboard();
    QObject::connect(clipboard, &QClipboard::changed, &box,
                     [clipboard, label, text, shown, atShown](QClipboard::Mode mode) {
                         const QString copied = clipboard->text(mode);
                         if (!copied.contains(kBreakChance))
                             return;
                         if (label && label->hasSelectedText()) {
                             const qsizetype start = label->selectionStart();
                             const qsizetype end = start + label->selectedText().size();
                             if (start >= 0 && end < atShown.size()) {
                                 const qsizetype from = atShown[start], to = atShown[end];
                                 if (copyForm(copied) == copyForm(QStringView(shown.shown).mid(from, to - from))) {
                                     const qsizetype at = shown.origin[from];
                                     clipboard->setText(text.mid(at, shown.origin[to] - at), mode);
                                     return;
                                 }
                             }
                         }
                         if (const qsizetype at = copied.indexOf(shown.shown); at >= 0)
                             clipboard->setText(QString(copied).replace(at, shown.shown.size(), text), mode);
                     });
}

} // namespace

WidgetUi::WidgetUi(QWidget* parent)
    : m_parent(parent)
{}

std::unique_ptr<QMessageBox> WidgetUi::buildMessageBox(const QString& text, int style, const QString& title,
                                                       QWidget* parent)
{
    auto box = std::make_unique<QMessageBox>(parent);
    box->setWindowTitle(titleOr(title));
    box->setTextFormat(Qt::PlainText);
    const BreakableText shown = breakableLongWords(text);
    box->setText(shown.shown);
    if (shown.added() > 0)
        keepBreakChancesOutOfTheClipboard(*box, text, shown);
    switch (VbMsg::iconOf(style)) {
    case VbMsg::Icon::Critical: box->setIcon(QMessageBox::Critical); break;
    case VbMsg::Icon::Question: box->setIcon(QMessageBox::Question); break;
    case VbMsg::Icon::Exclamation: box->setIcon(QMessageBox::Warning); break;
    case VbMsg::Icon::Information: box->setIcon(QMessageBox::Information); break;
    case VbMsg::Icon::None: box->setIcon(QMessageBox::NoIcon); break;
    }
    QMessageBox::StandardButtons buttons;
    for (int answer : VbMsg::buttonsOf(style))
        buttons |= buttonOf(answer).button;
    box->setStandardButtons(buttons);
    for (int answer : VbMsg::buttonsOf(style)) {
        const ButtonDef def = buttonOf(answer);
        box->button(def.button)->setText(QString::fromUtf16(def.text));
    }
    box->setDefaultButton(buttonOf(VbMsg::defaultAnswer(style)).button);
    const int escape = VbMsg::escapeAnswer(style);
    if (escape != 0)
        box->setEscapeButton(buttonOf(escape).button);
    // A short text makes a narrow box, and the window manager then cuts its title ("Komm…zeile"): the
    // box is as wide as its title needs, in a bold title font, beside the frame's icon and buttons.
    if (auto* grid = qobject_cast<QGridLayout*>(box->layout())) {
        QFont bold = box->font();
        bold.setBold(true);
        const int titleBar = QFontMetrics(bold).height() + 8;
        const int wanted = QFontMetrics(bold).horizontalAdvance(box->windowTitle()) + 4 * titleBar + 24;
        grid->addItem(new QSpacerItem(wanted, 0, QSizePolicy::Minimum, QSizePolicy::Minimum), grid->rowCount(), 0, 1,
                      grid->columnCount());
    }
    return box;
}

int WidgetUi::answerOf(const QMessageBox& box, int style)
{
    const auto clicked = box.standardButton(box.clickedButton());
    for (int answer : VbMsg::buttonsOf(style)) {
        if (buttonOf(answer).button == clicked)
            return answer;
    }
    const int escape = VbMsg::escapeAnswer(style);
    return escape != 0 ? escape : VbMsg::defaultAnswer(style);
}

std::unique_ptr<QInputDialog> WidgetUi::buildInputBox(const QString& prompt, const QString& title,
                                                      const QString& defaultText, QWidget* parent)
{
    auto dialog = std::make_unique<QInputDialog>(parent);
    dialog->setInputMode(QInputDialog::TextInput);
    dialog->setWindowTitle(titleOr(title));
    dialog->setLabelText(prompt);
    dialog->setTextValue(defaultText);
    dialog->setOkButtonText(QStringLiteral("OK"));
    dialog->setCancelButtonText(QStringLiteral("Abbrechen"));
    return dialog;
}

std::unique_ptr<QFileDialog> WidgetUi::buildFileDialog(bool save, const QString& title, const QString& vbFilter,
                                                       const QString& startPath, QWidget* parent)
{
    auto dialog = germanFileDialog(parent, title);
    dialog->setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog->setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    // The callers ask about overwriting themselves.
    dialog->setOption(QFileDialog::DontConfirmOverwrite, true);
    const QString filter = VbFilter::toQt(vbFilter);
    if (!filter.isEmpty())
        dialog->setNameFilter(filter);
    if (!startPath.isEmpty()) {
        const QFileInfo info(startPath);
        if (info.isDir()) {
            dialog->setDirectory(startPath);
        } else {
            dialog->setDirectory(info.absolutePath());
            dialog->selectFile(info.fileName());
        }
    }
    dialog->setLabelText(QFileDialog::Accept, save ? QStringLiteral("Speichern") : QStringLiteral("Öffnen"));
    dialog->setLabelText(QFileDialog::Reject, QStringLiteral("Abbrechen"));
    return dialog;
}

std::unique_ptr<QFileDialog> WidgetUi::buildFolderDialog(const QString& title, const QString& startFolder,
                                                         QWidget* parent)
{
    auto dialog = germanFileDialog(parent, title);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly, true);
    if (!startFolder.isEmpty())
        dialog->setDirectory(startFolder);
    dialog->setLabelText(QFileDialog::Accept, QStringLiteral("Auswählen"));
    dialog->setLabelText(QFileDialog::Reject, QStringLiteral("Abbrechen"));
    return dialog;
}

int WidgetUi::msgBox(const QString& text, int style, const QString& title)
{
    auto box = buildMessageBox(text, style, title, m_parent);
    box->exec();
    return answerOf(*box, style);
}

std::optional<QString> WidgetUi::inputBox(const QString& prompt, const QString& title, const QString& defaultText)
{
    auto dialog = buildInputBox(prompt, title, defaultText, m_parent);
    if (dialog->exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog->textValue();
}

std::optional<QString> WidgetUi::saveFileName(const QString& title, const QString& vbFilter, const QString& startPath)
{
    auto dialog = buildFileDialog(true, title, vbFilter, startPath, m_parent);
    if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty())
        return std::nullopt;
    return dialog->selectedFiles().first();
}

std::optional<QString> WidgetUi::openFileName(const QString& title, const QString& vbFilter, const QString& startPath)
{
    auto dialog = buildFileDialog(false, title, vbFilter, startPath, m_parent);
    if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty())
        return std::nullopt;
    return dialog->selectedFiles().first();
}

QString WidgetUi::browseForFolder(const QString& title, const QString& startFolder)
{
    auto dialog = buildFolderDialog(title, startFolder, m_parent);
    if (dialog->exec() != QDialog::Accepted)
        return {};
    return dialog->selectedFiles().value(0);
}

bool WidgetUi::openDocument(const QString& pathOrUrl)
{
    const QUrl url(pathOrUrl);
    // "/x" and relative names are files; a scheme of one letter would be a Windows drive.
    const bool isUrl = url.isValid() && url.scheme().size() > 1 && !pathOrUrl.startsWith(QLatin1Char('/'));
    return QDesktopServices::openUrl(isUrl ? url : QUrl::fromLocalFile(QFileInfo(pathOrUrl).absoluteFilePath()));
}

void WidgetUi::openWith(const QString& path)
{
    if (m_openWith)
        m_openWith(path);
}
