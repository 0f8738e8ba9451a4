/*
 * Shows a modal list of the users known to the current session's server and returns the picked
 * name with its ID. The ID travels in each row's Qt::UserRole data, so it stays with its name
 * however the list sorts itself. The pick is read after the dialog has closed, while the dialog on
 * the stack still owns the list.
 */
#include "operations/widgets/standins.h"

#include "common/appcontext.h"
#include "dvhost/dvserver.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

std::optional<QuickSelResult> standin::UserQuickSel(int caller, QWidget* parent)
{
    QDialog dialog(parent);
    dialog.setObjectName(u"UserQuickSel"_s);
    dialog.setWindowTitle(caller == 0 ? u"Persönliche Archive"_s : u"Benutzerauswahl"_s);
    auto* list = new QListWidget(&dialog);
    list->setObjectName(u"UserList"_s);
    list->setSortingEnabled(true);
    const DvServer& server = AppContext::current().session.DvSession;
    auto users = server.Users();
    // Without a user collection or a readable count this is 0, and the dialog still opens with an
    // empty list.
    const int n = users ? users->Count().value_or(0) : 0;
    for (int i = 0; i < n; ++i) {
        auto entry = users->Item(i);
        if (!entry)
            continue;
        auto* item = new QListWidgetItem(entry->Name(), list);
        item->setData(Qt::UserRole, entry->ID());
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    buttons->button(QDialogButtonBox::Ok)->setText(u"OK"_s);
    buttons->button(QDialogButtonBox::Cancel)->setText(u"Abbrechen"_s);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    QObject::connect(list, &QListWidget::itemDoubleClicked, &dialog, &QDialog::accept);
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(list);
    layout->addWidget(buttons);
    // OK with no current row ends like Cancel, which also keeps a null currentItem() from being
    // dereferenced below.
    if (dialog.exec() != QDialog::Accepted || !list->currentItem())
        return std::nullopt;
    return QuickSelResult{list->currentItem()->text(), list->currentItem()->data(Qt::UserRole).toInt()};
}
