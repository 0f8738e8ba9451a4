#pragma once

#include "panes/listrows.h"

#include <functional>

class VbListView;

/**
 * @brief The rows of a pane's list view as the finds and selections see them: display order,
 * selection through the view's own selection model.
 *
 * Selecting a row also makes it the current one, so that the view scrolls to what a find selected.
 */
class ViewRows : public ListRows
{
public:
    ViewRows(VbListView& view, bool filePane, std::function<void()> toolbar = {});

    bool isFilePane() const override { return m_filePane; }
    int count() const override;
    QString text(int position) const override;
    QString key(int position) const override;
    QString tag(int position) const override;
    bool isSelected(int position) const override;
    void setSelected(int position, bool selected) override;
    int current() const override;
    void ensureCurrentVisible() override;
    void updateToolbar() override;

    VbListView& view() const { return m_view; }

private:
    /** The model position of a display row, 0 when out of range. */
    int modelPosition(int position) const;

    VbListView& m_view;
    bool m_filePane;
    std::function<void()> m_toolbar;
};
