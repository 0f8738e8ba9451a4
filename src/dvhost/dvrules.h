#pragma once

#include "dvhost/dvfwd.h"

#include <QDateTime>

/**
 * @brief One condition of a rule, held by its position in the rule's copy of its conditions; changes
 * reach archive.urt with the rule's Save. The field id cannot be set empty: empty in the file stands
 * for the sender's display name.
 */
class DvCondition
{
public:
    [[nodiscard]] DvResult<DvValue> FieldID() const;
    [[nodiscard]] DvResult<void> SetFieldID(const DvValue& v);
    [[nodiscard]] DvResult<DvValue> object() const { return FieldID(); }
    [[nodiscard]] DvResult<void> Setobject(const DvValue& v) { return SetFieldID(v); }
    [[nodiscard]] DvResult<qint32> Operator() const;
    [[nodiscard]] DvResult<void> SetOperator(qint32 v);
    [[nodiscard]] DvResult<DvValue> Value() const;
    [[nodiscard]] DvResult<void> SetValue(const DvValue& v);
    [[nodiscard]] DvResult<DvValue> value() const { return Value(); }
    [[nodiscard]] DvResult<void> Setvalue(const DvValue& v) { return SetValue(v); }
    [[nodiscard]] DvResult<qint32> Combine() const;
    [[nodiscard]] DvResult<void> SetCombine(qint32 v);
    [[nodiscard]] DvResult<qint32> Comparision() const { return Combine(); }
    [[nodiscard]] DvResult<void> SetComparision(qint32 v) { return SetCombine(v); }
    /** By member name, either name set, any case. */
    [[nodiscard]] DvResult<DvValue> Get(const QString& name) const;
    [[nodiscard]] DvResult<void> Set(const QString& name, const DvValue& v);

private:
    friend class DvConditions;
    std::shared_ptr<RuleImpl> m_rule;
    int m_index = 0;
};

/**
 * @brief The conditions of one rule in stored order, a view onto the DvRule's copy: every handle of
 * that rule sees an Add at once, and they reach archive.urt with the rule's Save.
 */
class DvConditions
{
public:
    [[nodiscard]] DvResult<int> Count() const;
    [[nodiscard]] DvResult<DvCondition> Item(int i) const;
    [[nodiscard]] DvResult<DvCondition> Add();

private:
    friend class DvRule;
    std::shared_ptr<RuleImpl> m_rule;
};

#define DV_RULE_BOOL(Name, Alias)                                                                                      \
    [[nodiscard]] DvResult<bool> Name() const { return boolMember(#Name); }                                            \
    [[nodiscard]] DvResult<void> Set##Name(bool v) { return setMember(#Name, DvValue::fromBool(v)); }                  \
    [[nodiscard]] DvResult<bool> Alias() const { return Name(); }                                                      \
    [[nodiscard]] DvResult<void> Set##Alias(bool v) { return Set##Name(v); }

/**
 * @brief One routing rule of an archive: a copy of its section of archive.urt, held by its number.
 * Setters change the copy; Save rewrites archive.urt under the folder's lock. Deleting a rule moves
 * those behind it down, so callers delete from the highest number. Nothing here routes by a rule or
 * counts its use.
 */
class DvRule
{
public:
    [[nodiscard]] DvResult<QString> Name() const;
    [[nodiscard]] DvResult<void> SetName(const QString& v) { return setMember("Name", DvValue::fromText(v)); }
    DV_RULE_BOOL(Enabled, Active)
    DV_RULE_BOOL(Forward, IsForward)
    DV_RULE_BOOL(AutoReply, IsAutoReply)
    DV_RULE_BOOL(NewMessage, IsNewMessage)
    DV_RULE_BOOL(Miscellaneous, IsOther)
    DV_RULE_BOOL(RouteAlways, IsRedirect)
    DV_RULE_BOOL(RouteAsCopy, DistributeAsCopy)
    DV_RULE_BOOL(ExcludeAttachments, WithoutAttachment)
    DV_RULE_BOOL(OnlySubject, SubjectOnly)
    DV_RULE_BOOL(DeleteMessage, DeletePermanently)
    [[nodiscard]] DvResult<bool> RouteOnlySubject() const { return boolMember("RouteOnlySubject"); }
    [[nodiscard]] DvResult<void> SetRouteOnlySubject(bool v)
    {
        return setMember("RouteOnlySubject", DvValue::fromBool(v));
    }
    [[nodiscard]] DvResult<bool> ReturnOriginal() const { return boolMember("ReturnOriginal"); }
    [[nodiscard]] DvResult<void> SetReturnOriginal(bool v) { return setMember("ReturnOriginal", DvValue::fromBool(v)); }
    [[nodiscard]] DvResult<QString> ForwardTo() const { return textMember("ForwardTo"); }
    [[nodiscard]] DvResult<void> SetForwardTo(const QString& v) { return setMember("ForwardTo", DvValue::fromText(v)); }
    [[nodiscard]] DvResult<qint32> ForwardAs() const { return intMember("ForwardAs"); }
    [[nodiscard]] DvResult<void> SetForwardAs(qint32 v) { return setMember("ForwardAs", DvValue::fromInt(v)); }
    [[nodiscard]] DvResult<QString> ReplacedSender() const { return textMember("ReplacedSender"); }
    [[nodiscard]] DvResult<void> SetReplacedSender(const QString& v)
    {
        return setMember("ReplacedSender", DvValue::fromText(v));
    }
    [[nodiscard]] DvResult<QString> ReplaceSender() const { return ReplacedSender(); }
    [[nodiscard]] DvResult<void> SetReplaceSender(const QString& v) { return SetReplacedSender(v); }
    [[nodiscard]] DvResult<QString> IncludeBefore() const { return textMember("IncludeBefore"); }
    [[nodiscard]] DvResult<void> SetIncludeBefore(const QString& v)
    {
        return setMember("IncludeBefore", DvValue::fromText(v));
    }
    [[nodiscard]] DvResult<QString> TextBefore() const { return IncludeBefore(); }
    [[nodiscard]] DvResult<void> SetTextBefore(const QString& v) { return SetIncludeBefore(v); }
    [[nodiscard]] DvResult<QString> IncludeAfter() const { return textMember("IncludeAfter"); }
    [[nodiscard]] DvResult<void> SetIncludeAfter(const QString& v)
    {
        return setMember("IncludeAfter", DvValue::fromText(v));
    }
    [[nodiscard]] DvResult<QString> TextAfter() const { return IncludeAfter(); }
    [[nodiscard]] DvResult<void> SetTextAfter(const QString& v) { return SetIncludeAfter(v); }
    [[nodiscard]] DvResult<qint32> MarkWithColor() const { return intMember("MarkWithColor"); }
    [[nodiscard]] DvResult<void> SetMarkWithColor(qint32 v) { return setMember("MarkWithColor", DvValue::fromInt(v)); }
    [[nodiscard]] DvResult<qint32> Symbol() const { return intMember("Symbol"); }
    [[nodiscard]] DvResult<void> SetSymbol(qint32 v) { return setMember("Symbol", DvValue::fromInt(v)); }
    [[nodiscard]] DvResult<qint32> MarkWithSymbol() const { return Symbol(); }
    [[nodiscard]] DvResult<void> SetMarkWithSymbol(qint32 v) { return SetSymbol(v); }
    [[nodiscard]] DvResult<QDateTime> ValidFrom() const { return dateMember("ValidFrom"); }
    [[nodiscard]] DvResult<void> SetValidFrom(const QDateTime& v)
    {
        return setMember("ValidFrom", DvValue::fromDateTime(v));
    }
    [[nodiscard]] DvResult<QDateTime> ValidUntil() const { return dateMember("ValidUntil"); }
    [[nodiscard]] DvResult<void> SetValidUntil(const QDateTime& v)
    {
        return setMember("ValidUntil", DvValue::fromDateTime(v));
    }
    [[nodiscard]] DvResult<QDateTime> ValidTo() const { return ValidUntil(); }
    [[nodiscard]] DvResult<void> SetValidTo(const QDateTime& v) { return SetValidUntil(v); }
    [[nodiscard]] DvResult<qint32> UsedCount() const { return intMember("UsedCount"); }
    [[nodiscard]] DvResult<qint32> HitCount() const { return UsedCount(); }
    [[nodiscard]] DvResult<QDateTime> LastUsed() const { return dateMember("LastUsed"); }
    [[nodiscard]] DvResult<QDateTime> LastAccess() const { return LastUsed(); }

    /** Destinations, lower bound 0; elements resolved on read (1001/1002), 1013 on an empty list. */
    [[nodiscard]] DvResult<int> DestinationCount() const;
    [[nodiscard]] DvResult<DvArchive> Destinations(int i) const;
    [[nodiscard]] DvResult<void> SetDestinations(const QList<DvArchive>& list);
    [[nodiscard]] DvResult<DvArchive> TargetArchive() const;
    [[nodiscard]] DvResult<DvConditions> Conditions() const;

    /** Routing mode: 0, then Forward 1, AutoReply 2, NewMessage 3, Miscellaneous 4, RouteAlways 6 (last true wins). */
    [[nodiscard]] DvResult<qint32> RoutingMode() const;

    /** By member name (either name of a pair, any case). */
    [[nodiscard]] DvResult<DvValue> Get(const QString& name) const;
    [[nodiscard]] DvResult<void> Set(const QString& name, const DvValue& v) { return setMember(name, v); }

    [[nodiscard]] DvResult<void> Save();
    [[nodiscard]] DvResult<void> Delete();

private:
    friend class DvRules;
    [[nodiscard]] DvResult<bool> boolMember(const char* name) const;
    [[nodiscard]] DvResult<qint32> intMember(const char* name) const;
    [[nodiscard]] DvResult<QString> textMember(const char* name) const;
    [[nodiscard]] DvResult<QDateTime> dateMember(const char* name) const;
    [[nodiscard]] DvResult<void> setMember(const QString& name, const DvValue& v);
    [[nodiscard]] DvResult<void> setMember(const char* name, const DvValue& v)
    {
        return setMember(QLatin1String(name), v);
    }
    std::shared_ptr<RuleImpl> m_d;
};

/**
 * @brief The rules of one archive (a link's: its target's), read from archive.urt at every Count and
 * Item, so another save shows at once; an archive without the file has none. A rule made by Add
 * exists only once it is saved.
 */
class DvRules
{
public:
    [[nodiscard]] DvResult<int> Count() const;
    [[nodiscard]] DvResult<DvRule> Item(int n) const;
    [[nodiscard]] DvResult<DvRule> Add(const QString& name);

private:
    friend class DvArchive;
    std::shared_ptr<ArchiveImpl> m_archive;
};
