/*
 * Holds the box and preset tables of the item filter dialog and the model that turns clicks into a
 * bit mask. Each box carries a DvFilter bit, and typeBox decides whether a set bit means checked
 * or unchecked. The model works on its own copy of the mask but writes the hidden-entries flag
 * straight through to the caller's variable.
 */
#include "panes/itemfilter.h"

#include <array>

namespace {

constexpr std::array<FilterBox, 15> kBoxes{{
    {u"FltFaxItems", u"Faxe", DvFilter::NoFax, true},
    {u"FltEMailItems", u"EMails", DvFilter::NoEMail, true},
    {u"FltAddressItems", u"Adressen", DvFilter::NoAddress, true},
    {u"FltLinkItems", u"Links", DvFilter::NoLink, true},
    {u"FltSMSItems", u"SMS", DvFilter::NoSms, true},
    {u"FLTVoiceItems", u"Sprachdateien", DvFilter::NoVoice, true},
    {u"FltDMailItems", u"DMail", DvFilter::NoDMail, true},
    {u"FltDocumentItems", u"Dokumente", DvFilter::NoDocument, true},
    {u"FltViewed", u"Gesehen", DvFilter::Viewed, false},
    {u"FltUnViewed", u"Ungesehen", DvFilter::Unviewed, false},
    {u"FltCorrect", u"Korrekte Einträge", DvFilter::Correct, false},
    {u"FltError", u"Fehlerhafte Einträge", DvFilter::Faulty, false},
    {u"FltWithAtt", u"Mit Dateinanhang", DvFilter::WithAttachment, false},
    {u"FltWithoutAtt", u"Ohne Dateianhang", DvFilter::WithoutAttachment, false},
    {u"FltConclusion", u"Nur Einträge mit Abschlußstatus", DvFilter::ConclusionOnly, false},
}};

constexpr std::array<FilterPreset, 6> kPresets{{
    {u"FltNone", u"Alle", DvFilter::All},
    {u"FltDefault", u"Normal", DvFilter::Normal},
    {u"FltOnlyAddress", u"Nur Adressen", DvFilter::AddressesOnly},
    {u"FltOnlyEMails", u"Nur EMails", DvFilter::EMailsOnly},
    {u"FltOnlyFax", u"Nur Faxe", DvFilter::FaxesOnly},
    {u"FltOnlyMFA", u"Nur EMails ,Faxe, Adressen", DvFilter::MailFaxAddress},
}};

} // namespace

// Showing hidden entries is enough to make the filter active, even with the standard mask.
bool ItemFilterActive(quint32 mask, bool inhibitItems) { return !inhibitItems || mask != kStandardItemFilter; }

std::span<const FilterBox> FilterBoxes() { return kBoxes; }

std::span<const FilterPreset> FilterPresets() { return kPresets; }

QString FilterMaskHex(quint32 mask) { return QString::number(mask, 16).toUpper(); }

// The flag is kept by reference, so the caller's variable has to outlive the model.
ItemFilterModel::ItemFilterModel(quint32 itemFilter, bool& inhibitItems)
    : m_mask(itemFilter)
    , m_inhibit(inhibitItems)
{}

bool ItemFilterModel::boxChecked(const FilterBox& box) const
{
    // With the NoFax bit set, the FltFaxItems box reads unchecked; with the Viewed bit set,
    // FltViewed reads checked.
    const bool set = (m_mask & box.bit) != 0;
    return box.typeBox ? !set : set;
}

void ItemFilterModel::setBox(const FilterBox& box, bool checked)
{
    const bool setBit = box.typeBox ? !checked : checked;
    m_mask = setBit ? (m_mask | box.bit) : (m_mask & ~box.bit);
    m_changed = true;
}

void ItemFilterModel::setHidden(bool checked)
{
    m_inhibit = checked;
    m_changed = true;
}

void ItemFilterModel::choosePreset(quint32 mask)
{
    // Counts as a change even when the preset equals the current mask; no method of the model
    // clears the mark.
    m_changed = true;
    m_mask = mask;
}

void ItemFilterModel::reset()
{
    choosePreset(kStandardItemFilter);
    setHidden(true);
}
