/*
 * Edits an item filter with check boxes, presets and a reset, which all work on one
 * ItemFilterModel. A click changes the model first, then LoadFilterSettings redraws the boxes and
 * the hex mask from it, so the model and not the widgets holds the current state. The mask reaches
 * the caller's variable only in okClicked; until then it keeps its old value. That variable is
 * held by reference and has to outlive the dialog.
 */
#include "panes/widgets/filteroptions.h"

#include "platform/ui/uiport.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

QCheckBox* makeBox(QWidget* parent, const char16_t* name, const char16_t* caption)
{
    auto* b = new QCheckBox(QString::fromUtf16(caption), parent);
    b->setObjectName(QString::fromUtf16(name));
    return b;
}

} // namespace

FilterOptions::FilterOptions(qint32& itemFilter, bool& inhibitItems, bool administrator, UiPort& ui, Hooks hooks,
                             QWidget* parent)
    : QDialog(parent)
    , m_itemFilter(itemFilter)
    , m_model(quint32(itemFilter), inhibitItems)
    , m_ui(ui)
    , m_hooks(std::move(hooks))
{
    setObjectName(u"FilterOptions"_s);
    setWindowTitle(u"Filter"_s);

    auto* std = new QGroupBox(u" Standard Filter "_s, this);
    std->setObjectName(u"F_Std"_s);
    std->setToolTip(u"Vordefinierte Filterkombinationen"_s);
    auto* stdLayout = new QVBoxLayout(std);
    // The addresses of the entries are kept in m_presets, so the table behind FilterPresets() has
    // to live as long as the dialog. The same goes for FilterBoxes() and m_boxes.
    for (const FilterPreset& p : FilterPresets()) {
        QCheckBox* b = makeBox(std, p.name, p.caption);
        stdLayout->addWidget(b);
        m_presets.emplace_back(&p, b);
        // clicked is emitted for user clicks but not for setChecked, so the redraw in
        // LoadFilterSettings does not come back here.
        connect(b, &QCheckBox::clicked, this, [this, mask = p.mask] { StdFltChange(mask); });
    }
    FltReset = new QPushButton(u"Reset"_s, std);
    FltReset->setObjectName(u"FltReset"_s);
    stdLayout->addWidget(FltReset);
    stdLayout->addStretch();
    connect(FltReset, &QPushButton::clicked, this, &FilterOptions::resetClicked);

    auto* misc = new QGroupBox(u" Status "_s, this);
    misc->setObjectName(u"F_Misc"_s);
    misc->setToolTip(u"Message Status"_s);
    auto* miscLayout = new QVBoxLayout(misc);
    FltHidden = makeBox(misc, u"FltHidden", u"Ausgeblendete Einträge");
    FltHidden->setToolTip(u"Zusatzbedingung zu Filtern. Gehört nicht zur Filtermaske."_s);
    miscLayout->addWidget(FltHidden);
    connect(FltHidden, &QCheckBox::clicked, this, [this] { FltChange(FltHidden); });

    auto* items = new QGroupBox(u" Dokumententyp "_s, this);
    items->setObjectName(u"F_Items"_s);
    items->setToolTip(u"Message Type"_s);
    auto* itemLayout = new QVBoxLayout(items);
    for (const FilterBox& fb : FilterBoxes()) {
        QWidget* frame = fb.typeBox ? static_cast<QWidget*>(items) : misc;
        QCheckBox* b = makeBox(frame, fb.name, fb.caption);
        (fb.typeBox ? itemLayout : miscLayout)->addWidget(b);
        m_boxes.emplace_back(&fb, b);
        connect(b, &QCheckBox::clicked, this, [this, b] { FltChange(b); });
    }
    // The stretches follow the loop because it adds boxes to both layouts, and a stretch has to
    // come last to push them to the top.
    miscLayout->addStretch();
    itemLayout->addStretch();

    L_FltValue = new QLabel(u"Filtermaske"_s, this);
    L_FltValue->setObjectName(u"L_FltValue"_s);
    FltValue = new QLineEdit(this);
    FltValue->setObjectName(u"FltValue"_s);
    FltValue->setReadOnly(true);
    FltValue->setToolTip(u"Filtermaske hexadezimal"_s);
    // The mask field exists for other users too and is merely hidden, so LoadFilterSettings can
    // fill it without a check.
    L_FltValue->setVisible(administrator);
    FltValue->setVisible(administrator);

    auto* buttons = new QDialogButtonBox(this);
    OkButton = buttons->addButton(u"OK"_s, QDialogButtonBox::AcceptRole);
    OkButton->setObjectName(u"OkButton"_s);
    CancelButton = buttons->addButton(u"Abbrechen"_s, QDialogButtonBox::RejectRole);
    CancelButton->setObjectName(u"CancelButton"_s);
    connect(OkButton, &QPushButton::clicked, this, &FilterOptions::okClicked);
    connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);

    auto* frames = new QHBoxLayout;
    frames->addWidget(std);
    frames->addWidget(misc);
    frames->addWidget(items);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(L_FltValue);
    bottom->addWidget(FltValue);
    bottom->addStretch();
    bottom->addWidget(buttons);
    auto* root = new QVBoxLayout(this);
    root->addLayout(frames);
    root->addLayout(bottom);

    // Has to come last: it writes to the widgets created above and sets m_ready, without which the
    // click handlers return at once.
    LoadFilterSettings();
}

FilterOptions::~FilterOptions() = default;

// Finds a box by the object name makeBox gave it; null when there is no such box.
QCheckBox* FilterOptions::box(const QString& name) const { return findChild<QCheckBox*>(name); }

void FilterOptions::LoadFilterSettings()
{
    m_ready = false;
    for (auto& [fb, b] : m_boxes)
        b->setChecked(m_model.boxChecked(*fb));
    FltHidden->setChecked(m_model.inhibitItems());
    // Presets are redrawn from the model as well, so a click on a single box can change which of
    // them appear checked.
    for (auto& [p, b] : m_presets)
        b->setChecked(m_model.presetChecked(*p));
    FltValue->setText(FilterMaskHex(m_model.FltMask()));
    m_ready = true;
}

void FilterOptions::FltChange(QCheckBox* source)
{
    if (!m_ready)
        return;
    // Every box is read back, as the dialog always did; the source only says a click happened.
    Q_UNUSED(source);
    // Only boxes that differ from the model are written to it.
    for (auto& [fb, b] : m_boxes)
        if (m_model.boxChecked(*fb) != b->isChecked())
            m_model.setBox(*fb, b->isChecked());
    m_model.setHidden(FltHidden->isChecked());
    LoadFilterSettings();
}

// The new check state of the preset box is not passed on; the redraw decides whether it stays
// checked.
void FilterOptions::StdFltChange(quint32 mask)
{
    if (!m_ready)
        return;
    m_model.choosePreset(mask);
    LoadFilterSettings();
}

void FilterOptions::resetClicked()
{
    // No is the default button, so pressing Enter leaves the filter alone.
    if (m_ui.msgBox(u"Alle Filterbedingungen auf Standard setzen?"_s,
                    VbMsg::YesNo | VbMsg::DefaultButton2 | VbMsg::Question, u"Reset Filter"_s)
        != VbMsg::Yes)
        return;
    m_model.reset();
    LoadFilterSettings();
}

void FilterOptions::okClicked()
{
    // The cast keeps the bit pattern: a mask of 0x80000000 is stored as -2147483648, and the
    // constructor's cast to quint32 turns it back. Storing comes before the hooks, so they already
    // find the new mask in the caller's variable.
    m_itemFilter = qint32(m_model.FltMask());
    if (m_hooks.startStopWarnings)
        m_hooks.startStopWarnings();
    const bool changed = m_model.FltChanged();
    accept();
    if (changed) {
        // Lets pending events run, such as repaints of the area the dialog covered, before the
        // pane is updated. m_hooks is read again afterwards, so the dialog must not be deleted by
        // closing it.
        QCoreApplication::processEvents();
        if (m_hooks.updateLeftPane)
            m_hooks.updateLeftPane();
    }
}
