#include "serverinfo/widgets/listform.h"

#include "common/busystate.h"
#include "platform/ui/widgets/gridlines.h"
#include "platform/ui/widgets/twips.h"
#include "platform/ui/widgets/vblistview.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QHeaderView>
#include <QMenuBar>
#include <QResizeEvent>
#include <QSortFilterProxyModel>
#include <QTimer>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

bool LostFocusToOtherWindow(QWidget* w)
{
    QWidget* active = QApplication::activeWindow();
    // Boxes and pickers shown over the window are modal; they never close it.
    return w->isVisible() && active && active != w && !w->isAncestorOf(active) && !active->isModal()
           && QApplication::activeModalWidget() != active;
}

ListForm::ListForm(bool broadcastMode, QWidget* parent)
    : QDialog(parent)
    , m_broadcastMode(broadcastMode)
{
    setObjectName(u"ListForm"_s);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(Twips::toPx(60), Twips::toPx(120), Twips::toPx(60), Twips::toPx(60));
    auto* bar = new QMenuBar(this);
    MnClose = bar->addAction(u"&Schließen"_s);
    MnClose->setObjectName(u"MnClose"_s);
    MnBroadcast = bar->addMenu(u"&Bearbeiten"_s);
    MnBroadcast->setObjectName(u"MnBroadcast"_s);
    MnEditBrcst = MnBroadcast->addAction(u"&Editieren"_s);
    MnEditBrcst->setObjectName(u"MnEditBrcst"_s);
    MnNewBrcst = MnBroadcast->addAction(u"&Neu"_s);
    MnNewBrcst->setObjectName(u"MnNewBrcst"_s);
    MnDelBrcst = MnBroadcast->addAction(u"&Löschen"_s);
    MnDelBrcst->setObjectName(u"MnDelBrcst"_s);
    MnBroadcast->menuAction()->setVisible(m_broadcastMode);
    layout->setMenuBar(bar);

    ListTable = new VbListView(this);
    ListTable->setObjectName(u"ListTable"_s);
    ListTable->setMultiSelect(false);
    ListTable->setHideSelection(false);
    ListTable->header()->setStretchLastSection(false);
    ListTable->setFrameShape(QFrame::Box);
    ShowGridLines(ListTable);
    layout->addWidget(ListTable);

    const QSize creation = Twips::size(CreationWidth, CreationHeight);
    setMinimumSize(creation);
    resize(creation);
    m_layout.start(*this);

    connect(MnClose, &QAction::triggered, this, &QDialog::close);
    connect(MnEditBrcst, &QAction::triggered, this, &ListForm::editRequested);
    connect(MnNewBrcst, &QAction::triggered, this, &ListForm::newRequested);
    connect(MnDelBrcst, &QAction::triggered, this, &ListForm::deleteRequested);
    connect(ListTable, &QAbstractItemView::doubleClicked, this, [this] {
        if (m_broadcastMode)
            Q_EMIT editRequested();
    });
}

void ListForm::clearList()
{
    ListTable->proxy()->sort(-1);
    ListTable->listModel()->clearItems();
    ListTable->listModel()->clearColumns();
}

void ListForm::addColumn(const QString& heading, double share)
{
    if (layout())
        layout()->activate();
    const double w = Twips::fromPx(ListTable->width());
    ListTable->listModel()->addColumn(heading);
    ListTable->setColumnWidthTwips(ListTable->listModel()->columnTotal(), float((w - 100) * share));
}

void ListForm::addRow(const QString& text, const QString& value)
{
    VbListModel::Item item;
    item.text = text;
    item.subItems = QStringList{value};
    ListTable->listModel()->addItem(item);
}

void ListForm::SizeControl(qint16 newWidth, qint16 newHeight)
{
    const qint16 dW = m_layout.advance(newWidth, newHeight);
    // The list follows through the layout; only the value column is widened here.
    if (ListTable->listModel()->columnTotal() >= 2)
        ListTable->setColumnWidthTwips(2, float(ListTable->columnWidthTwips(2) + dW));
}

void ListForm::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    m_layout.resized(*this, [this](qint16 w, qint16 h) { SizeControl(w, h); });
}

bool ListForm::event(QEvent* event)
{
    if (event->type() == QEvent::WindowDeactivate && !m_broadcastMode && isVisible()) {
        // Checked once the new window is active: only another window of the program closes it.
        QTimer::singleShot(0, this, [this] {
            if (LostFocusToOtherWindow(this))
                close();
        });
    }
    return QDialog::event(event);
}

void ListForm::done(int result)
{
    if (!m_unloaded) {
        m_unloaded = true;
        Q_EMIT unloading();
        // The text window goes with the list.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == u"DispText" && w != this)
                w->close();
        SetReady(true);
        deleteLater();
    }
    QDialog::done(result);
}
