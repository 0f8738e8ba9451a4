#pragma once

#include "properties/itemproprows.h"
#include "properties/originalmail.h"

#include <QMainWindow>
#include <QPointer>

class QAction;
class QMenu;
class UiPort;
class VbListView;
struct AppContext;

/**
 * @brief The modeless item-properties window: every property of one entry as name and value,
 * saved as text; for a message a "Spezial" menu shows its content fields and its original mail.
 * While it is open the main window stays busy; closing it makes the main window ready again.
 */
class ItemProp : public QMainWindow
{
    Q_OBJECT
public:
    ItemProp(AppContext& ctx, UiPort& ui, QWidget* parent = nullptr);
    ~ItemProp() override;

    /** Caption (unless empty), rows in their order, first row selected; a message fills "Spezial". */
    void setContent(const ItemPropContent& content, const DvArchive& archive);

    void SavePropertiesToFile();
    void ShowOriginalMime();

    VbListView* ItemPropView = nullptr;
    QMenu* MnFile = nullptr;
    QAction* MnSave = nullptr;
    QAction* MnClose = nullptr;
    QMenu* MnSpecial = nullptr;
    QAction* MnSMTPHeader = nullptr;
    QAction* MnOrgMessage = nullptr;
    QAction* MnContent = nullptr;
    QAction* MnHTML = nullptr;
    QAction* MnHTMLDispCont = nullptr;
    QAction* MnRTF = nullptr;
    QAction* MnComment = nullptr;

    /** The replace step of "tmp.eml"; tests put a failing one here. */
    OriginalMail::ReplaceFn replaceFile;

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void InitSpecialMenu(bool isMail);
    void sizeColumns();
    void showField(const QString& title, quint32 fieldId);
    void showText(const QString& title, const QString& subject, const QString& text);

    AppContext& m_ctx;
    UiPort& m_ui;
    ItemPropRows m_rows;
    DvItem m_item;
    DvArchive m_archive;
    qint64 m_record = 0;
    bool m_unloaded = false;
};

/**
 * The properties command for an archive pane's selected entry: closes an open window, and
 * unless the entry has nothing to show (or the user lacks the right, tested first) marks the
 * main window busy and shows a new window.
 */
void FillItemPropertyList(AppContext& ctx, UiPort& ui, QPointer<ItemProp>& window, const ItemPropEntry& entry,
                          const DvArchive& paneArchive, const SendStatusTable& sendStatus, QWidget* parent);
