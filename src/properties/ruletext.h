#pragma once

#include "dvhost/dvrules.h"
#include "properties/propertyrow.h"

#include <QString>

struct AppContext;

// The German rows of a routing rule shared by the property pane and the reports: validity,
// conditions and destinations; and the subject of the message a rule sends, by its file.

/** How a "Zeit" condition writes its minutes. */
enum class RuleTimeForm
{
    TwoDigits,    ///< "9:05", rounded to the minute
    PlainMinutes, ///< "9:5", a fraction when the value has seconds
};

/** The four pieces of one condition's text; combine is the join with the next condition. */
struct RuleConditionPieces
{
    QString label;
    QString op;
    QString value;
    QString combine;
};
RuleConditionPieces ReadRuleCondition(const DvConditions& conditions, int index, RuleTimeForm timeForm);

/** Appends "Gültig von"/"Gültig bis" (unless the rule has no start) and the condition rows. */
void FillRulePropertyRows(PropertyRows& rows, const DvRule& rule);
/** Appends "Ziel" with the full path of each destination, or "[nicht definiert]". */
void FillRuleDestinationRows(PropertyRows& rows, const DvRule& rule);

/**
 * The subject of the entry whose file (FldFilePath) is path without its extension, compared
 * case-blind after NormalizeUncPath, among the entries (under the context's filter) of the archive of
 * path's folder on the context's server; "" when none matches or that archive cannot be opened. A path
 * without "." is compared whole.
 */
QString FindRuleByFile(const AppContext& ctx, const QString& path);
