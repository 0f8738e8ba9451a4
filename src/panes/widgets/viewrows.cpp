/*
 * Offers a list view as rows numbered from 1 in display order. Texts, keys and tags are fetched by
 * translating the display row into a position of the list model, while selection and the current
 * row work directly on display rows. The view is held by reference and must outlive this object.
 */
#include "panes/widgets/viewrows.h"

#include "platform/ui/widgets/vblistview.h"

#include <QItemSelectionModel>

ViewRows::ViewRows(VbListView& view, bool filePane, std::function<void()> toolbar)
    : m_view(view)
    , m_filePane(filePane)
    , m_toolbar(std::move(toolbar))
{}

int ViewRows::count() const { return m_view.model()->rowCount(); }

// Position 1 is row 0 of the displayed model. With five rows, positions 0 and 6 both give 0.
int ViewRows::modelPosition(int position) const
{
    if (position < 1 || position > count())
        return 0;
    return m_view.positionOf(m_view.model()->index(position - 1, 0));
}

QString ViewRows::text(int position) const
{
    // A position without an item gives an empty string.
    const VbListModel::Item* item = m_view.listModel()->item(modelPosition(position));
    return item ? item->text : QString();
}

QString ViewRows::key(int position) const
{
    const VbListModel::Item* item = m_view.listModel()->item(modelPosition(position));
    return item ? item->key : QString();
}

QString ViewRows::tag(int position) const
{
    const VbListModel::Item* item = m_view.listModel()->item(modelPosition(position));
    return item ? item->tag : QString();
}

bool ViewRows::isSelected(int position) const
{
    return position >= 1 && position <= count() && m_view.selectionModel()->isRowSelected(position - 1, {});
}

void ViewRows::setSelected(int position, bool selected)
{
    if (position < 1 || position > count())
        return;
    const QModelIndex index = m_view.model()->index(position - 1, 0);
    QItemSelectionModel* sel = m_view.selectionModel();
    // Moves the current row without touching the selection, so rows selected before stay selected.
    // Deselecting leaves the current row where it is.
    if (selected)
        sel->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
    sel->select(index,
                (selected ? QItemSelectionModel::Select : QItemSelectionModel::Deselect) | QItemSelectionModel::Rows);
}

int ViewRows::current() const
{
    const QModelIndex index = m_view.currentIndex();
    return index.isValid() ? index.row() + 1 : 0;
}

void ViewRows::ensureCurrentVisible()
{
    if (const QModelIndex index = m_view.currentIndex(); index.isValid())
        m_view.scrollTo(index);
}

void ViewRows::updateToolbar()
{
    // Calling an empty std::function would throw, and the constructor allows one.
    if (m_toolbar)
        m_toolbar();
}
