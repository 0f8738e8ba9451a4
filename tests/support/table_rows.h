/*
 * Backs the pane list interface with an in-memory table that tests fill and inspect directly.
 * Positions passed in or returned count from 1, while the underlying list counts from 0.
 */
#pragma once
// A pane list for tests: rows of key, text and tag in a plain table.
#include "panes/listrows.h"

#include <QList>
#include <QString>

struct TableRows : ListRows
{
    struct Row
    {
        QString key, text, tag;
        bool selected = false;
    };
    bool files = false;
    QList<Row> rows;
    int cur = 0;
    int toolbarUpdates = 0;

    bool isFilePane() const override { return files; }
    int count() const override { return int(rows.size()); }
    // As in the other row accessors, p must lie between 1 and count(); nothing here checks it.
    QString text(int p) const override { return rows[p - 1].text; }
    QString key(int p) const override { return rows[p - 1].key; }
    QString tag(int p) const override { return rows[p - 1].tag; }
    bool isSelected(int p) const override { return rows[p - 1].selected; }
    void setSelected(int p, bool s) override { rows[p - 1].selected = s; }
    int current() const override { return cur; }
    void updateToolbar() override { ++toolbarUpdates; }
    /** Positions of the selected rows. */
    QList<int> selected() const
    {
        QList<int> out;
        // Converts back to positions: with the first and third rows selected, the result is 1, 3.
        for (int i = 0; i < rows.size(); ++i)
            if (rows[i].selected)
                out << i + 1;
        return out;
    }
};
