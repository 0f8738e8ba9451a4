#include "panes/itemfilter.h"

#include <array>

namespace {

constexpr std::array<FilterBox, 15> kBoxes{{
    {u"FltFaxItems", u"Faxe", 0x200, true},
    {u"FltEMailItems", u"EMails", 0x800, true},
    {u"FltAddressItems", u"Adressen", 0x2000, true},
    {u"FltLinkItems", u"Links", 0x8000, true},
    {u"FltSMSItems", u"SMS", 0x4000, true},
    {u"FLTVoiceItems", u"Sprachdateien", 0x400, true},
    {u"FltDMailItems", u"DMail", 0x1000, true},
    {u"FltDocumentItems", u"Dokumente", 0x8000000, true},
    {u"FltViewed", u"Gesehen", 0x20, false},
    {u"FltUnViewed", u"Ungesehen", 0x40, false},
    {u"FltCorrect", u"Korrekte Einträge", 0x2, false},
    {u"FltError", u"Fehlerhafte Einträge", 0x1, false},
    {u"FltWithAtt", u"Mit Dateinanhang", 0x10000, false},
    {u"FltWithoutAtt", u"Ohne Dateianhang", 0x20000, false},
    {u"FltConclusion", u"Nur Einträge mit Abschlußstatus", 0x4, false},
}};

constexpr std::array<FilterPreset, 6> kPresets{{
    {u"FltNone", u"Alle", 0x301FB},
    {u"FltDefault", u"Normal", 0x301FF},
    {u"FltOnlyAddress", u"Nur Adressen", 0x35FFF},
    {u"FltOnlyEMails", u"Nur EMails", 0x377FF},
    {u"FltOnlyFax", u"Nur Faxe", 0x37DFF},
    {u"FltOnlyMFA", u"Nur EMails ,Faxe, Adressen", 0x803D5FF},
}};

} // namespace

bool ItemFilterActive(quint32 mask, bool inhibitItems) { return !inhibitItems || mask != kStandardItemFilter; }

std::span<const FilterBox> FilterBoxes() { return kBoxes; }

std::span<const FilterPreset> FilterPresets() { return kPresets; }

QString FilterMaskHex(quint32 mask) { return QString::number(mask, 16).toUpper(); }

ItemFilterModel::ItemFilterModel(quint32 itemFilter, bool& inhibitItems)
    : m_mask(itemFilter)
    , m_inhibit(inhibitItems)
{}

bool ItemFilterModel::boxChecked(const FilterBox& box) const
{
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
    m_changed = true;
    m_mask = mask;
}

void ItemFilterModel::reset()
{
    choosePreset(kStandardItemFilter);
    setHidden(true);
}
