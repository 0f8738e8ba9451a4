#pragma once

#include "rights/inilines.h"

#include <QDialog>
#include <functional>
#include <memory>
#include <optional>

class QAction;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;
class UiPort;
struct Settings;
class clsToolTipDeluxe;
struct AppContext;

/** Shows the archive picker at a start path; the chosen archive's path, nullopt when cancelled. */
using ArchivePicker = std::function<std::optional<QString>(const QString& start)>;

/**
 * @brief "Notifier Konfiguration": one archive to add to, re-state in or remove from the notifier
 * files of the marked users. OK runs apply and leaves the dialog open for the next archive.
 */
class RemindCfg : public QDialog
{
    Q_OBJECT
public:
    using Apply = std::function<void(const QString& archivePath, bool active, bool remove)>;
    RemindCfg(const Settings& settings, Apply apply, ArchivePicker pick, QWidget* parent = nullptr);
    ~RemindCfg() override;
    void done(int result) override;

    QLabel* L_NewRemind = nullptr;
    QLineEdit* InpNewRemind = nullptr;
    QToolButton* SrcArc = nullptr;
    QRadioButton* EnAdd = nullptr;
    QRadioButton* EnDel = nullptr;
    QCheckBox* EnActState = nullptr;
    QLabel* L_Hint = nullptr;
    QPushButton* OKButton = nullptr;
    QPushButton* CancelButton = nullptr;

private:
    void CreateToolTips(const Settings& settings);

    Apply m_apply;
    ArchivePicker m_pick;
    std::unique_ptr<clsToolTipDeluxe> m_toolTips;
    bool m_unloaded = false;
};

/**
 * @brief The archives one user's notifier watches, ticked when active; saved into the user's
 * dvremind.ini with the file's other lines kept. Changes stay marked until they were written.
 */
class UserReminder : public QDialog
{
    Q_OBJECT
public:
    UserReminder(AppContext& ctx, UiPort& ui, const QString& userFolder, const QStringList& lines,
                 const QList<RemindIni::Entry>& entries, ArchivePicker pick, QWidget* parent = nullptr);
    ~UserReminder() override;

    void AddNewReminderEntry(const QString& path);
    /** Asks before writing when something changed; nothing otherwise. */
    void SaveChanges();
    bool changed() const { return m_changed; }
    /** The list as it would be saved: folders of the archives in list order, ticked ones active. */
    QList<RemindIni::Entry> entries() const;
    void done(int result) override;

    QTreeWidget* ArcList = nullptr;
    QAction* MnSaveReminder = nullptr;
    QAction* MnExit = nullptr;
    QAction* MnAddArc = nullptr;
    QAction* MnDelArc = nullptr;

private:
    QTreeWidgetItem* addEntry(const QString& text, bool active);
    void addArchive();
    void deleteArchive();

    AppContext& m_ctx;
    UiPort& m_ui;
    QString m_folder;
    QStringList m_lines;
    ArchivePicker m_pick;
    bool m_changed = false;
    bool m_unloaded = false;
};

/**
 * Opens the notifier editor for one user folder: reads its dvremind.ini, offers a new one when it
 * is missing, reports one that cannot be read. Marks the main window busy until the editor closes.
 */
void EditUserNotifier(AppContext& ctx, UiPort& ui, const QString& userFolder, ArchivePicker pick, QWidget* parent);
