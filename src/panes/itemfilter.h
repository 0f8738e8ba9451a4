#pragma once

#include "dvhost/dvconstants.h"

#include <QString>
#include <span>

/** The standard item filter: every entry type, hidden entries left out. */
constexpr quint32 kStandardItemFilter = DvFilter::All;

/** True when the message filter differs from the standard (the warning blinks). */
bool ItemFilterActive(quint32 mask, bool inhibitItems);

struct FilterBox
{
    const char16_t* name;
    const char16_t* caption;
    quint32 bit;
    bool typeBox; ///< checked while the bit is clear (a set bit leaves that type out)
};

struct FilterPreset
{
    const char16_t* name;
    const char16_t* caption;
    quint32 mask;
};

/** The type and state boxes in the order the dialog loads them. */
std::span<const FilterBox> FilterBoxes();
std::span<const FilterPreset> FilterPresets();

/** The mask as the administrators see it: upper-case hex, no prefix, no leading zeros. */
QString FilterMaskHex(quint32 mask);

/**
 * @brief The state of the open filter dialog, without widgets.
 *
 * Box clicks change the working mask and, for the hidden-entries box, the caller's
 * DvInhibitItems at once; OK hands the mask back. Bits without a box keep their value.
 */
class ItemFilterModel
{
public:
    ItemFilterModel(quint32 itemFilter, bool& inhibitItems);

    quint32 FltMask() const { return m_mask; }
    bool FltChanged() const { return m_changed; }
    bool inhibitItems() const { return m_inhibit; }

    bool boxChecked(const FilterBox& box) const;
    bool presetChecked(const FilterPreset& preset) const { return m_mask == preset.mask; }

    /** A type or state box was set to @p checked. */
    void setBox(const FilterBox& box, bool checked);
    void setHidden(bool checked);
    /** A preset box was clicked. */
    void choosePreset(quint32 mask);
    /** The reset after the user said Yes: standard mask, hidden entries left out. */
    void reset();

private:
    quint32 m_mask;
    bool& m_inhibit;
    bool m_changed = false;
};
