#pragma once

#include "dvhost/dvarchive.h"
#include "properties/propertyrow.h"
#include "properties/sendstatustable.h"

#include <optional>

// The rows of the property view that shows, in place of one pane's list, the entry selected
// in the other pane: an archive, a routing rule or a message of any class. Settings and the
// session are read from the context the caller hands over; nothing is cached between calls.

struct AppContext;

/** One filled property view and the row indexes (1-based) that a double-click acts on. */
struct PropertyDisplay
{
    PropertyRows rows;
    std::optional<int> boldRow; ///< the "Typ" row of an archive or a distributing rule
    std::optional<int> tipRow;  ///< the "Physische Größe" row of an archive
    int selectRow = 0;          ///< 0: no row selected
};

PropertyDisplay ShowArchiveProperties(const AppContext& ctx, const DvArchive& archive, bool selectSizeRow);
PropertyDisplay ShowRuleProperties(const AppContext& ctx, const DvResult<DvRule>& rule);
PropertyDisplay ShowItemProperties(const AppContext& ctx, const DvArchive& archive, qint64 recordNumber,
                                   const SendStatusTable& sendStatus);

/** Which property view a refill changes and with what; the kinds are tried in the order 4, 2, 3. */
struct PropertyDispatch
{
    enum class Target
    {
        None, ///< the file pane is active: nothing changes
        LPRPView,
        RPRPView,
    };
    enum class What
    {
        Empty,
        Rule,
        Archive,
        Message,
    };
    Target target = Target::None;
    What what = What::Empty;
    qint64 number = 0; ///< rule or record number from the tag
    QString tag;
};
PropertyDispatch DispatchProperties(int activeView, int selectedKind, const QString& tag);

/** The row indexes the double-click of the property views reads; they keep their values between fills. */
struct PropertyRowIndexes
{
    std::optional<int> PropBoldRowIndex;
    std::optional<int> PropTipRowIndex;

    /** After a fill: an archive display sets both, a distributing rule the bold row; anything else clears the tip row. */
    void apply(const PropertyDisplay& display);

    enum class Action
    {
        None,
        ToggleArchiveSize,
        OpenItemProperties,
    };
    Action doubleClick(int row) const;
};
