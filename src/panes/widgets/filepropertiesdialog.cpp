/*
 * Builds a modal window from the label and value rows that ReadFileProperties returns for a path.
 * The constructor does the reading and records whether it worked, and showFor looks at that result
 * before it runs the dialog.
 */
#include "panes/widgets/filepropertiesdialog.h"

#include "panes/fileprops.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

FilePropertiesDialog::FilePropertiesDialog(const QString& path, QWidget* parent)
    : QDialog(parent)
{
    setObjectName(u"FilePropertiesDialog"_s);
    const auto rows = ReadFileProperties(path);
    m_valid = rows.has_value();
    auto* form = new QFormLayout;
    if (rows) {
        // The value of the first row goes into the title, so the order of the rows matters here;
        // the row itself is still listed below.
        setWindowTitle(u"Eigenschaften von "_s + rows->value(0).second);
        for (const auto& [label, value] : *rows) {
            auto* text = new QLabel(value, this);
            text->setTextInteractionFlags(Qt::TextSelectableByMouse);
            text->setWordWrap(true);
            form->addRow(label + u':', text);
        }
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    auto* top = new QVBoxLayout(this);
    top->addLayout(form);
    top->addWidget(buttons);
}

int FilePropertiesDialog::showFor(const QString& path, int /*kind*/, QWidget* parent)
{
    FilePropertiesDialog dialog(path, parent);
    if (!dialog.valid())
        return 0;
    dialog.exec();
    return 42;
}
