#pragma once

#include <QAbstractTableModel>
#include <QColor>
#include <QHash>
#include <QStringList>
#include <QTreeView>
#include <vector>

class ImageList;
class QLineEdit;
class QSortFilterProxyModel;

/**
 * @brief The rows and columns of a report-style list: keyed items, 1-based positions.
 *
 * An item's key is unique in the list (a duplicate is dropped); its tag is free text.
 * Pictures are positions in the bound image lists, so the list follows the image list's order.
 */
class VbListModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    struct Item
    {
        QString key;
        QString text;
        QStringList subItems;
        int smallIcon = 0; ///< position in the small-icon list, 0 none
        QString tag;
        bool bold = false;
        QColor foreColor;
        int subItemIcon = 0; ///< picture of sub-item 1 (the second column), 0 none
    };

    using QAbstractTableModel::QAbstractTableModel;

    // Columns, counted from 1.
    void clearColumns();
    void addColumn(const QString& caption = QString());
    /** Inserts an empty column at @p position (1-based). */
    void insertColumnAt(int position, const QString& caption = QString());
    bool removeColumnAt(int position);
    bool hasColumn(int position) const { return position >= 1 && position <= int(m_columns.size()); }
    int columnTotal() const { return int(m_columns.size()); }
    bool setColumnCaption(int position, const QString& caption);
    QString columnCaption(int position) const;
    /** Header picture: a position in the header image list, 0 none. */
    void setColumnIcon(int position, int imagePosition);
    int columnIcon(int position) const;

    void setSmallIcons(const ImageList* list);
    void setColumnHeaderIcons(const ImageList* list);
    const ImageList* smallIcons() const { return m_smallIcons; }
    const ImageList* columnHeaderIcons() const { return m_headerIcons; }

    // Items, counted from 1. A model that answers from data of its own overrides the three readers.
    /** Appends an item; its position, or 0 when the key is already taken. */
    int addItem(const Item& item);
    void clearItems();
    virtual int count() const { return int(m_items.size()); }
    virtual const Item* item(int position) const;
    virtual int indexOfKey(const QString& key) const { return m_keys.value(key, 0); }

    /** Sub-item pictures on or off for the whole list (off hides them, they are kept). */
    void setSubItemImagesShown(bool on);
    bool subItemImagesShown() const { return m_subItemImages; }
    /** The picture of one sub-item; only sub-item 1 is drawn. */
    bool setSubItemIcon(int position, int subItem, int imagePosition);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    struct Column
    {
        QString caption;
        int icon = 0;
    };
    std::vector<Column> m_columns;
    std::vector<Item> m_items;
    QHash<QString, int> m_keys;
    const ImageList* m_smallIcons = nullptr;
    const ImageList* m_headerIcons = nullptr;
    bool m_subItemImages = false;
};

/**
 * @brief A list view in report style over a VbListModel.
 *
 * Full-row selection, no tree decoration, sorting only by the program; a click on a header
 * reports the 1-based column. With HideSelection the selection is not drawn while the view
 * has no focus.
 */
class VbListView : public QTreeView
{
    Q_OBJECT
public:
    explicit VbListView(QWidget* parent = nullptr);

    VbListModel* listModel() const { return m_model; }
    /** Shows another model (the view takes it over); selection and positions follow it. */
    void setListModel(VbListModel* model);
    /** The sort/filter layer between the model and the view: rows keep the model's order unless it is asked. */
    QSortFilterProxyModel* proxy() const { return m_proxy; }
    /** A 1-based model position of a view index, and back. */
    int positionOf(const QModelIndex& viewIndex) const;
    QModelIndex viewIndexOf(int position) const;

    void setMultiSelect(bool on);
    void setHideSelection(bool on);
    bool hideSelection() const { return m_hideSelection; }
    /** Column width in twips; a negative width counts as 0. */
    void setColumnWidthTwips(int position, float twips);
    int columnWidthTwips(int position) const;

    /** Positions (1-based) of the selected items, in list order. */
    QList<int> selectedPositions() const;
    /** The current item's position when it is selected, else the first selected one; 0 when none. */
    int selectedPosition() const;
    /** The current item's position, 0 when there is none. */
    int currentPosition() const { return positionOf(currentIndex()); }
    /** Selects exactly the given positions (1-based); the current item stays where it is. */
    void selectPositions(const QList<int>& positions);
    void selectItem(int position);

    /**
     * Opens the label editor over the current item's text. Enter or leaving the editor confirms,
     * Esc cancels; only a confirmed edit is reported, by afterLabelEdit after the editor closed
     * (queued, so the handler may refill the list), and only while the row is still the edited one.
     */
    void startLabelEdit();
    /** The open label editor, or nullptr. */
    QLineEdit* labelEditor() const { return m_labelEditor; }

Q_SIGNALS:
    void columnClick(int position);
    void afterLabelEdit(int position, const QString& text);

protected:
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void applyPalette();
    void endLabelEdit(bool confirmed);

    VbListModel* m_model;
    QLineEdit* m_labelEditor = nullptr;
    int m_labelPosition = 0;
    QSortFilterProxyModel* m_proxy;
    bool m_hideSelection = true;
};
