#pragma once

#include "platform/ui/widgets/sizelayout.h"
#include "rights/folderacl.h"

#include <QDialog>

class QAction;
class QLineEdit;
class UiPort;
class VbListView;

/**
 * @brief The permissions of one folder: accounts with allow or deny and their rights (Windows
 * layout) or trustees with their rights letters (NetWare layout), savable as a text file.
 *
 * Sorts the list it is given in place, as the saved file and later readers see it.
 */
class DispACL : public QDialog
{
    Q_OBJECT
public:
    static constexpr int MinimumWidth = 7710;
    static constexpr int MinimumHeight = 5580;

    DispACL(UiPort& ui, QStringList& aclList, FileSystemKind kind, const QString& path, QWidget* parent = nullptr);

    FileSystemKind kind() const { return m_kind; }
    /** First folder of the save picker. */
    QString TextFileFolder;

    void SizeControl(qint16 width, qint16 height);
    /** Asks for a file and writes the list; false when nothing was written. */
    bool SaveItemContent();

    QLineEdit* ACLPath = nullptr;
    VbListView* ListACL = nullptr;
    QAction* MnSave = nullptr;
    QAction* MnClose = nullptr;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    UiPort& m_ui;
    QStringList& m_list;
    FileSystemKind m_kind;
    SizeLayout m_layout;
};
