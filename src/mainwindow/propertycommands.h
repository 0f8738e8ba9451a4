#pragma once

#include "properties/propertypane.h"
#include "properties/widgets/itemprop.h"

#include <QObject>
#include <QPointer>

class CommandRouter;
class FrmMain;
class SendStatusTable;
class VbListView;

/**
 * @brief The main window's property views (each shows the entry selected in the other pane's
 * list) and its item-properties window. Lives as a child of the window.
 */
class PropertyPanes : public QObject
{
    Q_OBJECT
public:
    PropertyPanes(FrmMain& main, const SendStatusTable& sendStatus);

    /** Fills the property view opposite the active archive pane; nothing while the file pane is active. */
    void ShowProperties();
    /** The properties command for an archive pane (0 left, 1 right). */
    void FillItemPropertyList(int pane);
    /** A double-click in LPRPView (left) or RPRPView: size switch or item properties, by the row. */
    void PropertyViewDoubleClick(bool leftView);

    PropertyRowIndexes indexes;
    QPointer<ItemProp> itemProp;

private:
    void show(VbListView& view, const PropertyDisplay& display);

    FrmMain& m_main;
    const SendStatusTable& m_sendStatus;
};

/** Creates the property views' models and routes the properties commands and the views' double-clicks. */
void ConnectPropertyCommands(CommandRouter& router, FrmMain& main, const SendStatusTable& sendStatus);
