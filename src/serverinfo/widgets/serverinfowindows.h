#pragma once

#include "serverinfo/serverinfo.h"

#include <QObject>
#include <QPointer>

#include <optional>
#include <utility>

struct AppContext;
class DispRnd;
class ListForm;
class UiPort;
class QWidget;

/** The broadcast folder and the names the editor proposes; kept for the program run. */
struct BroadcastState
{
    QString BroadcastFolder; ///< with a trailing separator; set by every fill
    QString RndFileName;     ///< the list last chosen for editing, also when opening it failed
    QString RndFileFolder;   ///< first folder of the editor's save picker
};

/**
 * @brief The site and user information and the broadcast lists, in the shared list window.
 *
 * Every command marks the main window busy; destroying the list window makes it ready.
 */
class ServerInfoWindows : public QObject
{
    Q_OBJECT
public:
    static inline const QString BroadcastFilter = QStringLiteral("Rundsendungen (*.rnd)|*.rnd|Alle Dateien (*.*)|*.*");

    ServerInfoWindows(AppContext& ctx, UiPort& ui, QWidget* parent);

    void ShowSiteInformation();
    void ShowUserInformation();
    void ShowBroadcastLists();
    /** Fills the list window with the server's lists; false (after its box) when there are none. */
    bool FillBroadcastList();
    void OpenRndFile();
    void NewBroadcast();
    void DeleteBroadcast();

    ListForm* listForm() const;
    DispRnd* editor() const;
    BroadcastState state;

private:
    ListForm* prepareList(bool broadcastMode, const QString& caption);
    void showInformation(const QString& caption, const QList<InfoRow>& rows);
    /** Description and file name of the selected row in broadcast mode. */
    std::optional<std::pair<QString, QString>> selectedList() const;
    void showEditor(const QString& caption, const QString& description, const QString& addresses);

    AppContext& m_ctx;
    UiPort& m_ui;
    QPointer<QWidget> m_parent;
    QPointer<ListForm> m_list;
    QPointer<DispRnd> m_editor;
};
