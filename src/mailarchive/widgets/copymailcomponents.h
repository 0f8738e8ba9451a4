#pragma once

#include "mailarchive/mailarcmarking.h"

#include <QDialog>
#include <functional>

class QLineEdit;
class QListWidget;
class QPushButton;
class QToolButton;
struct AppContext;

/**
 * @brief "Maileintrag-Archivkomponenten exportieren": copies the checked files of one exported entry
 * into a folder the user picks. Page and descriptor start unchecked, the other parts checked.
 *
 * `activateLeft` runs after the copy (the archive pane becomes the active one again).
 */
class CopyMailComponents : public QDialog
{
    Q_OBJECT
public:
    CopyMailComponents(AppContext& ctx, const QList<MailComponent>& items, std::function<void()> activateLeft = {},
                       QWidget* parent = nullptr);
    ~CopyMailComponents() override;

    /** The items with the user's check marks, in list order. */
    QList<MailComponent> items() const;

    QListWidget* CompListView = nullptr;
    QLineEdit* CMDst = nullptr;
    QToolButton* SrcDir = nullptr;
    QPushButton* OKButton = nullptr;
    QPushButton* CancelButton = nullptr;

private:
    void okClicked();

    AppContext& m_ctx;
    QList<MailComponent> m_items;
    std::function<void()> m_activateLeft;
};
