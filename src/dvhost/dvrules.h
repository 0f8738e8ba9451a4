#pragma once

#include "dvhost/dvfwd.h"

#include <QDateTime>

class DvCondition
{
public:
    DvResult<DvValue> FieldID() const;
    DvResult<void> SetFieldID(const DvValue& v);
    DvResult<DvValue> object() const { return FieldID(); }
    DvResult<void> Setobject(const DvValue& v) { return SetFieldID(v); }
    DvResult<qint32> Operator() const;
    DvResult<void> SetOperator(qint32 v);
    DvResult<DvValue> Value() const;
    DvResult<void> SetValue(const DvValue& v);
    DvResult<DvValue> value() const { return Value(); }
    DvResult<void> Setvalue(const DvValue& v) { return SetValue(v); }
    DvResult<qint32> Combine() const;
    DvResult<void> SetCombine(qint32 v);
    DvResult<qint32> Comparision() const { return Combine(); }
    DvResult<void> SetComparision(qint32 v) { return SetCombine(v); }
    /** By member name, either name set, any case. */
    DvResult<DvValue> Get(const QString& name) const;
    DvResult<void> Set(const QString& name, const DvValue& v);

private:
    friend class DvConditions;
    std::shared_ptr<RuleImpl> m_rule;
    int m_index = 0;
};

class DvConditions
{
public:
    DvResult<int> Count() const;
    DvResult<DvCondition> Item(int i) const;
    DvResult<DvCondition> Add();

private:
    friend class DvRule;
    std::shared_ptr<RuleImpl> m_rule;
};

#define DV_RULE_BOOL(Name, Alias)                                                                                      \
    DvResult<bool> Name() const { return boolMember(#Name); }                                                          \
    DvResult<void> Set##Name(bool v) { return setMember(#Name, DvValue::fromBool(v)); }                                \
    DvResult<bool> Alias() const { return Name(); }                                                                    \
    DvResult<void> Set##Alias(bool v) { return Set##Name(v); }

class DvRule
{
public:
    DvResult<QString> Name() const;
    DvResult<void> SetName(const QString& v) { return setMember("Name", DvValue::fromText(v)); }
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
    DvResult<bool> RouteOnlySubject() const { return boolMember("RouteOnlySubject"); }
    DvResult<void> SetRouteOnlySubject(bool v) { return setMember("RouteOnlySubject", DvValue::fromBool(v)); }
    DvResult<bool> ReturnOriginal() const { return boolMember("ReturnOriginal"); }
    DvResult<void> SetReturnOriginal(bool v) { return setMember("ReturnOriginal", DvValue::fromBool(v)); }
    DvResult<QString> ForwardTo() const { return textMember("ForwardTo"); }
    DvResult<void> SetForwardTo(const QString& v) { return setMember("ForwardTo", DvValue::fromText(v)); }
    DvResult<qint32> ForwardAs() const { return intMember("ForwardAs"); }
    DvResult<void> SetForwardAs(qint32 v) { return setMember("ForwardAs", DvValue::fromInt(v)); }
    DvResult<QString> ReplacedSender() const { return textMember("ReplacedSender"); }
    DvResult<void> SetReplacedSender(const QString& v) { return setMember("ReplacedSender", DvValue::fromText(v)); }
    DvResult<QString> ReplaceSender() const { return ReplacedSender(); }
    DvResult<void> SetReplaceSender(const QString& v) { return SetReplacedSender(v); }
    DvResult<QString> IncludeBefore() const { return textMember("IncludeBefore"); }
    DvResult<void> SetIncludeBefore(const QString& v) { return setMember("IncludeBefore", DvValue::fromText(v)); }
    DvResult<QString> TextBefore() const { return IncludeBefore(); }
    DvResult<void> SetTextBefore(const QString& v) { return SetIncludeBefore(v); }
    DvResult<QString> IncludeAfter() const { return textMember("IncludeAfter"); }
    DvResult<void> SetIncludeAfter(const QString& v) { return setMember("IncludeAfter", DvValue::fromText(v)); }
    DvResult<QString> TextAfter() const { return IncludeAfter(); }
    DvResult<void> SetTextAfter(const QString& v) { return SetIncludeAfter(v); }
    DvResult<qint32> MarkWithColor() const { return intMember("MarkWithColor"); }
    DvResult<void> SetMarkWithColor(qint32 v) { return setMember("MarkWithColor", DvValue::fromInt(v)); }
    DvResult<qint32> Symbol() const { return intMember("Symbol"); }
    DvResult<void> SetSymbol(qint32 v) { return setMember("Symbol", DvValue::fromInt(v)); }
    DvResult<qint32> MarkWithSymbol() const { return Symbol(); }
    DvResult<void> SetMarkWithSymbol(qint32 v) { return SetSymbol(v); }
    DvResult<QDateTime> ValidFrom() const { return dateMember("ValidFrom"); }
    DvResult<void> SetValidFrom(const QDateTime& v) { return setMember("ValidFrom", DvValue::fromDateTime(v)); }
    DvResult<QDateTime> ValidUntil() const { return dateMember("ValidUntil"); }
    DvResult<void> SetValidUntil(const QDateTime& v) { return setMember("ValidUntil", DvValue::fromDateTime(v)); }
    DvResult<QDateTime> ValidTo() const { return ValidUntil(); }
    DvResult<void> SetValidTo(const QDateTime& v) { return SetValidUntil(v); }
    DvResult<qint32> UsedCount() const { return intMember("UsedCount"); }
    DvResult<qint32> HitCount() const { return UsedCount(); }
    DvResult<QDateTime> LastUsed() const { return dateMember("LastUsed"); }
    DvResult<QDateTime> LastAccess() const { return LastUsed(); }

    /** Destinations, lower bound 0; elements resolved on read (1001/1002), 1013 on an empty list. */
    DvResult<int> DestinationCount() const;
    DvResult<DvArchive> Destinations(int i) const;
    DvResult<void> SetDestinations(const QList<DvArchive>& list);
    DvResult<DvArchive> TargetArchive() const;
    DvResult<DvConditions> Conditions() const;

    /** Routing mode: 0, then Forward 1, AutoReply 2, NewMessage 3, Miscellaneous 4, RouteAlways 6 (last true wins). */
    DvResult<qint32> RoutingMode() const;

    /** By member name (either name of a pair, any case). */
    DvResult<DvValue> Get(const QString& name) const;
    DvResult<void> Set(const QString& name, const DvValue& v) { return setMember(name, v); }

    DvResult<void> Save();
    DvResult<void> Delete();

private:
    friend class DvRules;
    DvResult<bool> boolMember(const char* name) const;
    DvResult<qint32> intMember(const char* name) const;
    DvResult<QString> textMember(const char* name) const;
    DvResult<QDateTime> dateMember(const char* name) const;
    DvResult<void> setMember(const QString& name, const DvValue& v);
    DvResult<void> setMember(const char* name, const DvValue& v) { return setMember(QLatin1String(name), v); }
    std::shared_ptr<RuleImpl> m_d;
};

class DvRules
{
public:
    DvResult<int> Count() const;
    DvResult<DvRule> Item(int n) const;
    DvResult<DvRule> Add(const QString& name);

private:
    friend class DvArchive;
    std::shared_ptr<ArchiveImpl> m_archive;
};
