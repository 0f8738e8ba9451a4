/*
 * Builds the property rows of a routing rule from the host's rule objects and finds a message
 * subject by file name. ReadRuleCondition gathers the text pieces of one condition, and
 * FillRulePropertyRows lays them out as rows. Host calls can fail individually; a failure leaves a
 * blank, a shorter list or a placeholder row and does not abort the display.
 */
#include "properties/ruletext.h"

#include "common/appcontext.h"
#include "common/pathtext.h"
#include "dvhost/dvarchive.h"
#include "dvhost/dvconstants.h"
#include "platform/text/vbformat.h"
#include "properties/itemproprows.h"
#include "properties/ruleconditiontext.h"

#include <cmath>

using namespace Qt::StringLiterals;

RuleConditionPieces ReadRuleCondition(const DvConditions& conditions, int index, RuleTimeForm timeForm)
{
    RuleConditionPieces p;
    const auto condition = conditions.Item(index);
    if (!condition)
        return p;
    std::optional<qint32> fieldId;
    // A missing or empty id leaves fieldId unset, which GetRuleFieldLabel and FormatConditionValue
    // treat as the sender's display name.
    if (const auto id = condition->FieldID(); id && !id->isEmpty())
        fieldId = id->toInt();
    p.label = GetRuleFieldLabel(fieldId);
    if (const auto op = condition->Operator())
        p.op = GetRuleOperatorText(*op);
    if (const auto value = condition->Value()) {
        if (fieldId == DvCond::TimeOfDay && timeForm == RuleTimeForm::PlainMinutes) {
            const double seconds = value->toDouble();
            // 32700 s gives 9 hours and 300 s left, so "9:5"; another 30 s makes the minutes 5.5.
            const double hours = std::floor(seconds / 3600);
            p.value = QString::number(qint64(hours)) + u':' + Vb::CStr((seconds - hours * 3600) / 60);
        } else {
            p.value = FormatConditionValue(fieldId, DvValueVariant(*value));
        }
    }
    // The join is stored on the following condition, so the last one keeps an empty combine.
    if (const auto next = conditions.Item(index + 1))
        if (const auto combine = next->Combine())
            p.combine = GetRuleCombineText(*combine);
    return p;
}

void FillRulePropertyRows(PropertyRows& rows, const DvRule& rule)
{
    const auto from = rule.ValidFrom();
    // A start date that cannot be read still produces both rows, with an empty start; an unset
    // date suppresses both.
    if (!from || !IsUnsetDvDate(*from)) {
        const auto until = rule.ValidUntil();
        rows.append(DataRow(u"Gültig von"_s, from ? VariantText(*from) : QString()));
        rows.append(DataRow(u"Gültig bis"_s, until ? VariantText(*until) : QString()));
    }
    const auto conditions = rule.Conditions();
    const int count = conditions ? conditions->Count().value_or(0) : 0;
    for (int i = 0; i < count; ++i) {
        const RuleConditionPieces p = ReadRuleCondition(*conditions, i, RuleTimeForm::TwoDigits);
        // The first row carries the caption as a header; later ones leave it blank to read as one
        // group.
        PropertyRow row = i == 0 ? HeaderRow(u"Bedingung"_s) : DataRow(QString());
        row.values = {p.label + u' ' + p.op, p.value, p.combine};
        rows.append(row);
    }
}

void FillRuleDestinationRows(PropertyRows& rows, const DvRule& rule)
{
    const auto first = rule.Destinations(0);
    const auto firstPath = first ? first->FullPath() : DvResult<QString>(std::unexpected(first.error()));
    if (!firstPath) {
        rows.append(HeaderRow(u"Ziel"_s, u"[nicht definiert]"_s));
        return;
    }
    // If the count fails, the first destination, already read above, is still listed.
    const int count = rule.DestinationCount().value_or(1);
    for (int j = 0; j < count; ++j) {
        const auto d = j == 0 ? first : rule.Destinations(j);
        const QString path = d ? d->FullPath().value_or(QString()) : QString();
        rows.append(j == 0 ? HeaderRow(u"Ziel"_s, path) : DataRow(QString(), path));
    }
}

QString FindRuleByFile(const AppContext& ctx, const QString& path)
{
    const qsizetype slash = std::max(path.lastIndexOf(u'/'), path.lastIndexOf(u'\\'));
    const QString folder = path.left(slash + 1);
    const qsizetype dot = path.lastIndexOf(u'.');
    // The dot counts only after the last slash, so a dot in a folder name does not cut the path.
    const QString wanted = NormalizeUncPath(dot > slash ? path.left(dot) : path).toLower();
    if (folder.isEmpty())
        return {};
    const auto archive = ctx.session.DvSession.GetArchive(folder);
    if (!archive)
        return {};
    const auto items = archive->Items(quint32(ctx.settings.DvItemFilter));
    if (!items)
        return {};
    const int count = items->Count();
    for (int i = 0; i < count; ++i) {
        const auto item = items->Item(i);
        if (!item)
            continue;
        const auto file = item->Field(DvFld::FldFilePath);
        if (file && NormalizeUncPath(file->toText()).toLower() == wanted)
            return item->Subject().value_or(QString());
    }
    return {};
}
