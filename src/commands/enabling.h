#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <QtGlobal>

/**
 * @brief Which menu items a selection, a pane and the user's rights offer.
 *
 * Commands that do not fit are hidden, never greyed. Each function returns a plan: for each
 * item it names, shown or hidden with the reason; an item it does not name keeps its state.
 * A later rule overrides an earlier one for the same item, so the plan holds the last word.
 */
class VisibilityPlan
{
public:
    enum class State
    {
        Kept,
        Shown,
        Hidden,
    };

    void set(const QString& name, bool visible, const QString& reason);
    void show(const QStringList& names, const QString& reason);
    void hide(const QStringList& names, const QString& reason);
    /** Appends @p later, whose entries override these. */
    void merge(const VisibilityPlan& later);

    State state(const QString& name) const;
    QString reason(const QString& name) const;
    /** Items in the order they were first named. */
    const QStringList& names() const { return m_order; }

    /** The picture of the toolbar's link button, when the plan sets it ("ALink", "Link"). */
    QString linkPicture;
    /** The file-view context menu opens (InitFSContextMenu). */
    bool showMenu = false;

private:
    struct Entry
    {
        bool visible;
        QString reason;
    };
    QHash<QString, Entry> m_entries;
    QStringList m_order;
};

/** The user's rights as the rules read them. */
struct UserRights
{
    qint32 word = 0;
    bool admin() const { return (word & 0x10) != 0; }
    bool props() const { return (word & 0x200) == 0; }
    bool rules() const { return (word & 0x2000) == 0; }
    bool arcMove() const { return (word & 0x1000) != 0; }
};

namespace Enabling {

/** Entry kinds of the archive views: 1 parent "[..]", 2 archive, 3 message, 4 routing rule; else none. */
enum ArchiveKind : int
{
    ControlEntry = 1,
    ArchiveEntry = 2,
    MessageEntry = 3,
    RoutingEntry = 4,
};
/** Entry kinds of the file view: 1 parent " [..]", 2 folder, 3 file. */
enum FileKind : int
{
    DirBackEntry = 1,
    DirEntry = 2,
    FileEntry = 3,
};

/** The rights-dependent start state of the menus, set once when the window starts. */
VisibilityPlan InitUserMode(UserRights rights);

/**
 * Main menu for the selection of an archive view (UpdateLeftViewToolbar/UpdateRightViewToolbar):
 * @p kind of the selected entry, @p multi more than one selected, @p userArchive the selected
 * archive lies in a user's archive tree, @p ruleView the pane lists routing rules.
 */
VisibilityPlan ArchiveViewMenus(int kind, bool multi, bool userArchive, bool ruleView, UserRights rights);

/**
 * Main menu for the selection of the file view: @p kind of the selected entry, @p shownIsMailArc
 * the shown folder belongs to a mail archive.
 */
VisibilityPlan FileViewMenus(int kind, bool shownIsMailArc, UserRights rights);

/**
 * The archive-view context menu as the mouse-down of a view prepares it, the rule-view step
 * of the view included.
 */
VisibilityPlan ArchiveContextMenu(int kind, bool multi, bool userArchive, bool ruleView, UserRights rights);

/** What GetMailArcKind says about the file view's folder and its selected entry. */
struct MailArcFacts
{
    int shownKind = 0;            ///< 1 root, 2 sub, 3 data, 4 address archive, 0 none
    int selectedKind = 0;         ///< the same for the selected entry's path
    bool selectedIsMailArcFolder; ///< a root- or sub-archive descriptor lies in the selected folder
};

/** The file-view context menu; showMenu is false for an empty view or the parent entry. */
VisibilityPlan FileContextMenu(bool viewEmpty, int kind, const MailArcFacts& mail, UserRights rights);

} // namespace Enabling
