/*
 * Runs the type-ahead search: whatever changes the line edit, typing or an Alt key, goes through
 * its textChanged signal to SearchViewItem, which works on the rows of the pane. The rows are held
 * by reference and must outlive the window. Each way of closing handled here ends in accept().
 */
#include "panes/widgets/searchitem.h"

#include "common/busystate.h"
#include "panes/listrows.h"
#include "platform/ui/widgets/twips.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTimer>

using namespace Qt::StringLiterals;

SearchItem::SearchItem(int keyCode, ListRows& rows, QWidget* parent)
    : QDialog(parent)
    , m_rows(rows)
{
    setObjectName(u"SearchItem"_s);
    setWindowTitle(u"Suchen"_s);
    setFixedSize(Twips::size(3855, 495));
    ItemSrcStr = new QLineEdit(this);
    ItemSrcStr->setObjectName(u"ItemSrcStr"_s);
    ItemSrcStr->setGeometry(Twips::rect(120, 120, 3615, 285));
    ItemSrcStr->installEventFilter(this);
    // Connected before the first text is set, so the opening character already starts a search.
    connect(ItemSrcStr, &QLineEdit::textChanged, this, [this](const QString& text) { SearchViewItem(m_rows, text); });
    ItemSrcStr->setText(TypeAheadText(keyCode));
    ItemSrcStr->setCursorPosition(int(ItemSrcStr->text().size()));
}

SearchItem::~SearchItem() { SetReady(true); }

bool SearchItem::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == ItemSrcStr && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Alt with a character key adds that key's character, as the first one came in.
        if ((key->modifiers() & Qt::AltModifier) && key->key() >= 33 && key->key() <= 126) {
            ItemSrcStr->setText(ItemSrcStr->text() + TypeAheadText(key->key()));
            ItemSrcStr->setCursorPosition(int(ItemSrcStr->text().size()));
            // Consumes the key, so that the line edit does not handle it a second time.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void SearchItem::keyPressEvent(QKeyEvent* event)
{
    // Esc is caught here because QDialog would answer it with reject().
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Escape) {
        accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

bool SearchItem::event(QEvent* event)
{
    if (event->type() == QEvent::WindowDeactivate) {
        // Closes when another window takes over, not for a window of its own.
        QTimer::singleShot(0, this, [this] {
            // Asked one turn of the event loop later, when the new active window is known; the
            // timer is dropped if the dialog is destroyed first. No active window means another
            // program has the focus, which also closes it.
            QWidget* active = QApplication::activeWindow();
            if (isVisible() && active != this && (!active || active->parentWidget() != this))
                accept();
        });
    }
    return QDialog::event(event);
}
