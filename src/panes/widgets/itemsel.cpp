/*
 * Asks for a wildcard pattern and applies it to the rows of a pane when OK is clicked. The mode
 * given at construction sets both the title and the selection routine. The busy state is tied to
 * the lifetime of the object, not to its visibility: the constructor sets it and the destructor
 * ends it.
 */
#include "panes/widgets/itemsel.h"

#include "common/busystate.h"
#include "panes/listrows.h"
#include "platform/ui/widgets/twips.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

using namespace Qt::StringLiterals;

ItemSel::ItemSel(int selectionMode, const QString& firstPattern, ListRows& rows, QWidget* parent)
    : QDialog(parent)
    , m_mode(selectionMode)
    , m_rows(rows)
{
    setObjectName(u"ItemSel"_s);
    setWindowTitle(u"Auswahl"_s);
    setFixedSize(Twips::size(4545, 1425));
    SelStr = new QLineEdit(this);
    SelStr->setObjectName(u"SelStr"_s);
    SelStr->setGeometry(Twips::rect(120, 210, 4335, 300));
    L_WildCards = new QLabel(u"( Wildcards ? und * sind zulässig )"_s, this);
    L_WildCards->setObjectName(u"L_WildCards"_s);
    L_WildCards->setGeometry(Twips::rect(120, 600, 2370, 195));
    OKButton = new QPushButton(u"OK"_s, this);
    OKButton->setObjectName(u"OKButton"_s);
    OKButton->setGeometry(Twips::rect(120, 960, 1470, 375));
    OKButton->setDefault(true);
    CancelButton = new QPushButton(u"Abbrechen"_s, this);
    CancelButton->setObjectName(u"CancelButton"_s);
    CancelButton->setGeometry(Twips::rect(1680, 960, 1470, 375));
    connect(OKButton, &QPushButton::clicked, this, &ItemSel::okClicked);
    connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);

    SetBusy(2);
    setWindowTitle(captionFor(selectionMode));
    SelStr->setText(firstPattern);
    // With the text selected, typing replaces the suggested pattern.
    SelStr->selectAll();
}

ItemSel::~ItemSel() { SetReady(true); }

QString ItemSel::captionFor(int selectionMode)
{
    switch (selectionMode) {
    case 0: return u"Message Auswahl erweitern"_s;
    case 1: return u"Message Auswahl reduzieren"_s;
    case 2: return u"Dateiauswahl erweitern"_s;
    case 3: return u"Dateiauswahl reduzieren"_s;
    default: return u"Auswahl"_s;
    }
}

void ItemSel::okClicked()
{
    const QString pattern = SelStr->text();
    // The comparison yields the widen flag: mode 2 passes true, mode 3 passes false. A mode
    // outside 0 to 3 selects nothing, and the dialog still closes.
    switch (m_mode) {
    case 0:
    case 1: SelectItemsByPattern(m_rows, m_mode == 0, pattern); break;
    case 2:
    case 3: SelectFSItemsByPattern(m_rows, m_mode == 2, pattern); break;
    default: break;
    }
    accept();
}
