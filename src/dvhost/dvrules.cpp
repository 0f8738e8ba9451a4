/*
 * Turns the text of archive.urt into rules and back, and edits one rule of it at a time. Reading
 * goes through the store's record cache: loadRules fetches the parsed list, and a handle gets its
 * own copy of one rule, which its getters, setters and condition handles share through one
 * RuleImpl. Nothing is written until Save, which takes the folder lock, loads the list again, puts
 * in, replaces or removes the one rule by its number, writes the whole file and drops the cached
 * list. Rules have no id of their own, so their position in the file is what ties a handle to its
 * section.
 */
#include "dvhost/dvrules.h"

#include "dvhost/dvarchive.h"
#include "dvhost/dvserver.h"
#include "dvhost/entryasread.h"
#include "dvhost/store.h"

#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace {
// One named value of a rule: the key it has in archive.urt, a second name callers may use, and the
// type its text is read as.
struct Member
{
    // Key in the file and in RuleData's members map; values are stored under this name whichever
    // name the caller used.
    const char* name;
    // Second name accepted on lookup, in the file too, but not written by composeUrt; nullptr
    // where there is none.
    const char* alias;
    DvValue::Type type;
};

// The table's order is the order in which composeUrt writes the lines. The names that DvRule's
// accessors pass must appear here, else they fail with UnknownField. Destination and Condition are
// missing on purpose: they may repeat within a rule, so parseUrt and composeUrt treat them apart.
const Member kMembers[] = {{"Name", nullptr, DvValue::Text},
                           {"Enabled", "Active", DvValue::Bool},
                           {"Forward", "IsForward", DvValue::Bool},
                           {"AutoReply", "IsAutoReply", DvValue::Bool},
                           {"NewMessage", "IsNewMessage", DvValue::Bool},
                           {"Miscellaneous", "IsOther", DvValue::Bool},
                           {"RouteAlways", "IsRedirect", DvValue::Bool},
                           {"RouteAsCopy", "DistributeAsCopy", DvValue::Bool},
                           {"ExcludeAttachments", "WithoutAttachment", DvValue::Bool},
                           {"OnlySubject", "SubjectOnly", DvValue::Bool},
                           {"RouteOnlySubject", nullptr, DvValue::Bool},
                           {"ReturnOriginal", nullptr, DvValue::Bool},
                           {"DeleteMessage", "DeletePermanently", DvValue::Bool},
                           {"ForwardTo", nullptr, DvValue::Text},
                           {"ForwardAs", nullptr, DvValue::Int32},
                           {"ReplacedSender", "ReplaceSender", DvValue::Text},
                           {"IncludeBefore", "TextBefore", DvValue::Text},
                           {"IncludeAfter", "TextAfter", DvValue::Text},
                           {"MarkWithColor", nullptr, DvValue::Int32},
                           {"Symbol", "MarkWithSymbol", DvValue::Int32},
                           {"ValidFrom", nullptr, DvValue::Date},
                           {"ValidUntil", "ValidTo", DvValue::Date},
                           {"UsedCount", "HitCount", DvValue::Int32},
                           {"LastUsed", "LastAccess", DvValue::Date}};

// Finds a member by either name in any case, so "active" and "Enabled" lead to the same entry and
// thus the same stored value. The pointer is into the static table and stays valid; nullptr means
// the name is unknown.
const Member* member(const QString& name)
{
    for (const Member& m : kMembers)
        if (name.compare(QLatin1String(m.name), Qt::CaseInsensitive) == 0
            || (m.alias && name.compare(QLatin1String(m.alias), Qt::CaseInsensitive) == 0))
            return &m;
    return nullptr;
}

// Keeps a text on one line of the file, since parseUrt splits at line breaks before it looks at
// anything else.
QString escape(QString s)
{
    // Backslashes go first: done last, this would double the ones just put in for line breaks, and
    // a break would read back as a backslash and an n.
    s.replace(u"\\"_s, u"\\\\"_s);
    s.replace(u"\n"_s, u"\\n"_s);
    s.replace(u"\r"_s, u"\\r"_s);
    return s;
}

// Undoes escape in a single pass from left to right; separate replacements could take the second
// half of an escaped backslash for the start of a line break. Two backslashes and an n come back
// as one backslash and an n.
QString unescape(const QString& s)
{
    QString out;
    for (int i = 0; i < s.size(); ++i) {
        // A backslash before any other character is dropped and that character kept; one at the
        // very end of the text stays as it is.
        if (s[i] == QLatin1Char('\\') && i + 1 < s.size()) {
            const QChar n = s[++i];
            out += n == QLatin1Char('n') ? QChar(u'\n') : n == QLatin1Char('r') ? QChar(u'\r') : n;
        } else {
            out += s[i];
        }
    }
    return out;
}

// Zero seconds means no date and is written as empty text, which parseDate turns back into 0.
QString dateText(qint64 s) { return s == 0 ? QString() : DvValue::wallDateTime(s).toString(u"yyyy-MM-dd HH:mm:ss"_s); }

qint64 parseDate(const QString& t)
{
    if (t.trimmed().isEmpty())
        return 0;
    return DvValue::wallSeconds(QDateTime::fromString(t.trimmed(), u"yyyy-MM-dd HH:mm:ss"_s));
}

// Writes a value in the form parseValue reads for the same type, so the two must change together.
QString valueText(const DvValue& v)
{
    switch (v.type()) {
    case DvValue::Date: return dateText(v.toDate());
    case DvValue::Bool: return v.toBool() ? u"1"_s : u"0"_s;
    default: return escape(v.toText());
    }
}

// Text that is no number becomes 0, and a Bool is true for "1" alone, so "true" reads as false.
// Text values are not trimmed: blanks at either end belong to them.
DvValue parseValue(DvValue::Type type, const QString& text)
{
    switch (type) {
    case DvValue::Empty: return DvValue();
    case DvValue::Bool: return DvValue::fromBool(text.trimmed() == u"1");
    case DvValue::Int32: return DvValue::fromInt(text.trimmed().toInt());
    case DvValue::Int64: return DvValue::fromInt64(text.trimmed().toLongLong());
    case DvValue::Double: return DvValue::fromDouble(text.trimmed().toDouble());
    case DvValue::Date: return DvValue::fromDate(parseDate(text));
    default: return DvValue::fromText(unescape(text));
    }
}

// Each [Rule] line opens a new rule, and the lines after it fill the last one opened. Lines before
// the first [Rule], lines without '=' and unknown keys are passed over; as composeUrt writes from
// the parsed rules, they do not come back after a save.
QList<RuleData> parseUrt(const QString& text)
{
    QList<RuleData> rules;
    for (const QString& raw : text.split(QLatin1Char('\n'))) {
        QString line = raw;
        // Accepts files with CR LF line ends; the CR would otherwise become part of an untrimmed
        // text value.
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        if (line.trimmed() == u"[Rule]") {
            rules.append(RuleData{});
            continue;
        }
        // The first '=' divides key from value, so "ForwardTo=a=b" keeps "a=b" as its value.
        const int eq = line.indexOf(QLatin1Char('='));
        if (eq < 0 || rules.isEmpty())
            continue;
        const QString key = line.left(eq).trimmed();
        const QString val = line.mid(eq + 1);
        RuleData& r = rules.last();
        if (key == u"Destination") {
            r.destinations << unescape(val);
        } else if (key == u"Condition") {
            // The form is field;op;combine;type:value. For "1F;2;1;T:a;b", with T a type number,
            // the parts are field 0x1F (31), op 2, combine 1, and a rest of "T:a;b".
            const QStringList p = val.split(QLatin1Char(';'));
            if (p.size() < 4)
                continue;
            RuleData::Condition c;
            // The id is read as unsigned hex and then narrowed, since toInt would refuse ids with
            // the top bit set: 80000001 is held as -2147483647, and composeUrt casts it back. An
            // empty part leaves the field an empty value, which differs from id 0.
            if (!p[0].trimmed().isEmpty())
                c.field = DvValue::fromInt(qint32(p[0].trimmed().toUInt(nullptr, 16)));
            c.op = p[1].toInt();
            c.combine = p[2].toInt();
            // Semicolons are not escaped, so a value holding some was split as well; joining the
            // remaining parts restores it.
            const QString rest = QStringList(p.mid(3)).join(QLatin1Char(';'));
            const int colon = rest.indexOf(QLatin1Char(':'));
            c.value = parseValue(DvValue::Type(rest.left(colon).toInt()), rest.mid(colon + 1));
            r.conditions.append(c);
        } else if (const Member* m = member(key)) {
            // Stored under the table's name even when the line used the alias; if a key comes
            // twice, the later line wins.
            r.members.insert(QLatin1String(m->name), parseValue(m->type, val));
        }
    }
    return rules;
}

// Builds the whole file from the list, each rule's number being its place in it. Save also uses
// the result to compare two rules, so equal rules must give equal text.
QString composeUrt(const QList<RuleData>& rules)
{
    QString out;
    for (const RuleData& r : rules) {
        out += u"[Rule]\n"_s;
        // Going through the table instead of the map gives a fixed order of lines. A member that
        // was never set gets no line, so it stays unset after the next read.
        for (const Member& m : kMembers)
            if (r.members.contains(QLatin1String(m.name)))
                out += QLatin1String(m.name) + QLatin1Char('=') + valueText(r.members.value(QLatin1String(m.name)))
                       + QLatin1Char('\n');
        for (const QString& d : r.destinations)
            out += u"Destination="_s + escape(d) + QLatin1Char('\n');
        // The value's type number is written before the colon because a condition's value, unlike
        // a member, has no entry in kMembers to tell its type.
        for (const RuleData::Condition& c : r.conditions)
            out += u"Condition="_s
                   + (c.field.isEmpty() ? QString() : QString::number(quint32(c.field.toInt()), 16).toUpper())
                   + QLatin1Char(';') + QString::number(c.op) + QLatin1Char(';') + QString::number(c.combine)
                   + QLatin1Char(';') + QString::number(int(c.value.type())) + QLatin1Char(':') + valueText(c.value)
                   + QLatin1Char('\n');
    }
    return out;
}

// Returns the rules as a list of the caller's own, so changing it leaves the cached one alone. A
// caller holding the folder lock passes it, and the file is then looked up through the lock's
// frame instead of the archive's.
DvResult<QList<RuleData>> loadRules(ArchiveImpl& a, const FolderLock* lock = nullptr)
{
    if (auto r = DvInternal::liveArchive(a); !r)
        return std::unexpected(r.error());
    // Called by the cache to fill the slot. A negative fd stands for no file and counts as success
    // with no rules read, not as an error.
    const auto load = [](UrtCache& u, int fd) -> DvResult<void> {
        if (fd < 0)
            return {};
        QByteArray bytes;
        if (auto r = FileIo::readOpened(fd, u.sig.size, u.path, bytes); !r)
            return r;
        u.rules = parseUrt(QString::fromUtf8(bytes));
        return {};
    };
    RecordCaches& records = a.store->records();
    // The slot belongs to the folder and not to the handle, so archives opened twice on the same
    // folder share it, and Save can reset it for all of them.
    std::optional<UrtCache>& slot = records.cacheFor(a.ref.folder).urt;
    const QString name = u"archive.urt"_s;
    auto c = records.cached(slot, a.ref.folder, name, load, lock ? lock->frame() : *a.frame);
    if (!c)
        return std::unexpected(c.error());
    return (*c)->rules;
}

// The first step of the methods working on a rule or its conditions: a handle without a rule, then
// a dead session or archive, end the call here. The plain pointer returned lives only as long as
// the caller's shared_ptr does.
DvResult<RuleImpl*> liveRule(const std::shared_ptr<RuleImpl>& d)
{
    if (!d)
        return fail(DvErr::RuleNotFound, u"Regel -1 nicht gefunden"_s);
    if (auto r = DvInternal::liveArchive(*d->archive); !r)
        return std::unexpected(r.error());
    return d.get();
}
} // namespace

DvResult<int> DvRules::Count() const
{
    auto r = loadRules(*m_archive);
    if (!r)
        return std::unexpected(r.error());
    return int(r->size());
}

DvResult<DvRule> DvRules::Item(int n) const
{
    auto r = loadRules(*m_archive);
    if (!r)
        return std::unexpected(r.error());
    // The number is checked against the list just loaded, so a number taken from an earlier Count
    // can fail here if rules were deleted since.
    if (n < 0 || n >= r->size())
        return fail(DvErr::RuleNotFound, QStringLiteral("Regel %1 nicht gefunden").arg(n));
    DvRule rule;
    rule.m_d = std::make_shared<RuleImpl>();
    rule.m_d->archive = m_archive;
    rule.m_d->number = n;
    // Two copies are kept: setters change data, while asRead stays as loaded and lets Save see
    // whether the rule in the file is still the one this handle read.
    rule.m_d->data = r->at(n);
    rule.m_d->asRead = r->at(n);
    return rule;
}

// Makes a rule in memory only. No number and no asRead are set here: Save knows a new rule by its
// number below 0 and appends it.
DvResult<DvRule> DvRules::Add(const QString& name)
{
    if (auto r = DvInternal::liveArchive(*m_archive); !r)
        return std::unexpected(r.error());
    if (!m_archive->store->rights().mayEditRules(m_archive->ref.folder))
        return fail(DvErr::NotPermitted, u"Keine Berechtigung: Rules.Add"_s);
    DvRule rule;
    rule.m_d = std::make_shared<RuleImpl>();
    rule.m_d->archive = m_archive;
    rule.m_d->data.members.insert(u"Name"_s, DvValue::fromText(name));
    return rule;
}

// Looks the value up under the table's name, so both names of a pair give the same answer.
DvResult<DvValue> DvRule::Get(const QString& name) const
{
    auto d = liveRule(m_d);
    if (!d)
        return std::unexpected(d.error());
    const Member* m = member(name);
    if (!m)
        return fail(DvErr::UnknownField, QStringLiteral("Unbekanntes Feld: %1").arg(name));
    const DvValue v = (*d)->data.members.value(QLatin1String(m->name));
    // A member with no line in the file is given as the zero of its type, so a rule without
    // Enabled answers false for "Active". Text is left out because an empty value already reads as
    // empty text.
    if (v.isEmpty() && m->type != DvValue::Text) {
        DvValue z;
        DvValue::fromInt(0).convertTo(m->type, z);
        return z;
    }
    return v;
}

DvResult<QString> DvRule::Name() const { return textMember("Name"); }

// Goes through Get, as do the three typed readers after it, so the session check and the zero for
// unset members hold for them too.
DvResult<bool> DvRule::boolMember(const char* name) const
{
    return mapValue(Get(QLatin1String(name)), &DvValue::toBool);
}
DvResult<qint32> DvRule::intMember(const char* name) const
{
    return mapValue(Get(QLatin1String(name)), &DvValue::toInt);
}
DvResult<QString> DvRule::textMember(const char* name) const
{
    return mapValue(Get(QLatin1String(name)), &DvValue::toText);
}
DvResult<QDateTime> DvRule::dateMember(const char* name) const
{
    return mapValue(Get(QLatin1String(name)), &DvValue::toDateTime);
}

// Changes the copy shared by the handles of this rule. The value is converted before it is stored,
// so a failed conversion leaves the old one in place, and the map holds values of the table's
// type.
DvResult<void> DvRule::setMember(const QString& name, const DvValue& v)
{
    auto d = liveRule(m_d);
    if (!d)
        return std::unexpected(d.error());
    const Member* m = member(name);
    if (!m)
        return fail(DvErr::UnknownField, QStringLiteral("Unbekanntes Feld: %1").arg(name));
    DvValue conv;
    if (!v.convertTo(m->type, conv))
        return fail(DvErr::InvalidValue, QStringLiteral("Ungültiger Wert für Feld %1").arg(name));
    (*d)->data.members.insert(QLatin1String(m->name), conv);
    return {};
}

// Later entries overwrite earlier ones: with Forward and NewMessage both set, mode becomes 1, then
// 3, and 3 is returned.
DvResult<qint32> DvRule::RoutingMode() const
{
    qint32 mode = 0;
    const QPair<const char*, qint32> order[] = {
        {"Forward", 1}, {"AutoReply", 2}, {"NewMessage", 3}, {"Miscellaneous", 4}, {"RouteAlways", 6}};
    for (const auto& [n, v] : order) {
        auto b = boolMember(n);
        if (!b)
            return std::unexpected(b.error());
        if (*b)
            mode = v;
    }
    return mode;
}

// Counts the stored ids without resolving them, so an index below this count can still fail in
// Destinations.
DvResult<int> DvRule::DestinationCount() const
{
    auto d = liveRule(m_d);
    if (!d)
        return std::unexpected(d.error());
    return int((*d)->data.destinations.size());
}

DvResult<DvArchive> DvRule::Destinations(int i) const
{
    auto d = liveRule(m_d);
    if (!d)
        return std::unexpected(d.error());
    const QStringList& list = (*d)->data.destinations;
    if (i < 0 || i >= list.size())
        return fail(DvErr::IndexOutOfRange, QStringLiteral("Index außerhalb des gültigen Bereichs: %1").arg(i));
    // The id is looked up when asked for, and one that no longer resolves reports its own error
    // without touching the other destinations.
    auto ref = (*d)->archive->store->index().byFolderKey(FolderAnchors::nowhere(), FolderAnchors::nowhere(), list[i]);
    if (!ref)
        return std::unexpected(ref.error());
    auto a = std::make_shared<ArchiveImpl>();
    a->store = (*d)->archive->store;
    a->ref = ref->ref;
    a->frame = FolderAnchors::SharedFrame::byPath(a->ref.folder);
    return DvArchive(a);
}

// Replaces the whole list. Null archives and those that cannot give their id are left out, so
// passing three with one null stores two.
DvResult<void> DvRule::SetDestinations(const QList<DvArchive>& list)
{
    auto d = liveRule(m_d);
    if (!d)
        return std::unexpected(d.error());
    QStringList ids;
    for (const DvArchive& a : list)
        if (!a.isNull())
            if (auto id = a.ArchiveID())
                ids << *id;
    (*d)->data.destinations = ids;
    return {};
}

DvResult<DvConditions> DvRule::Conditions() const
{
    auto d = liveRule(m_d);
    if (!d)
        return std::unexpected(d.error());
    DvConditions c;
    // The rule is shared and not copied, so conditions changed through this view are written by
    // the DvRule's Save.
    c.m_rule = m_d;
    return c;
}

// Only marks the rule; it stays in the file until Save is called on a handle of this rule.
DvResult<void> DvRule::Delete()
{
    auto d = liveRule(m_d);
    if (!d)
        return std::unexpected(d.error());
    (*d)->deleted = true;
    return {};
}

// Writes this one rule into the list as it stands on disk now, leaving the others as they are
// there. Rights are tested before the lock is taken, so a refused call holds up no other writer.
DvResult<void> DvRule::Save()
{
    auto d = liveRule(m_d);
    if (!d)
        return std::unexpected(d.error());
    RuleImpl& r = **d;
    ArchiveImpl& a = *r.archive;
    if (!a.store->rights().mayEditRules(a.ref.folder))
        return fail(DvErr::NotPermitted, u"Keine Berechtigung: Rule.Save"_s);
    // Taken before the list is loaded and held until after the write: a save by another process in
    // between would otherwise be overwritten.
    auto lock = FolderLock::acquire(a.ref.folder);
    if (!lock)
        return std::unexpected(lock.error());
    // Index records rebuilt in memory; if they cannot go out now, the next entry save writes them.
    (void)DvInternal::flushRebuilt(*a.store, a.ref.folder, **lock);
    auto rules = loadRules(a, lock->get());
    if (!rules)
        return std::unexpected(rules.error());
    QList<RuleData> list = *rules;
    // A new rule goes to the end: with three rules in the file it becomes number 3, and a later
    // Save of this handle replaces it there instead of adding another. One deleted before it was
    // ever saved needs no write.
    if (r.number < 0) {
        if (r.deleted)
            return {};
        list.append(r.data);
        r.number = int(list.size() - 1);
    } else {
        // The number is tested against the list loaded under the lock: if this rule was number 2
        // and only two are left, there is nothing at that place any more.
        if (r.number >= list.size())
            return fail(DvErr::RuleNotFound, QStringLiteral("Regel %1 nicht gefunden").arg(r.number));
        // Another process may have changed the rule since it was read, or one before it may have
        // gone: a delete removes only the rule as read, else it stays.
        if (r.deleted && r.asRead && composeUrt({list.at(r.number)}) != composeUrt({*r.asRead}))
            return fail(DvErr::ItemChanged, u"Regel wurde seit dem Lesen geändert und bleibt erhalten"_s);
        if (r.deleted)
            list.removeAt(r.number);
        else
            list[r.number] = r.data;
    }
    const QString path = StorePaths::fileIn((*lock)->frame(), u"archive.urt"_s);
    // With the last rule gone the file is removed instead of written empty; a missing file reads
    // as no rules.
    if (list.isEmpty()) {
        if (auto w = FileIo::remove(path, a.store->paths().realDorvanRoot(), (*lock)->id()); !w)
            return w;
    } else if (auto w = StorePaths::writeFile(**lock, QFileInfo(path).fileName(), composeUrt(list).toUtf8(),
                                              a.store->paths().realDorvanRoot());
               !w) {
        return w;
    }
    // Dropped after the write has succeeded, so the next Count or Item reads the new file instead
    // of the old list.
    a.store->records().cacheFor(a.ref.folder).urt.reset();
    // What was written is now what this handle has read; without this, a later Delete would
    // compare against the older state and be refused with ItemChanged.
    r.asRead = r.data;
    return {};
}

// --- conditions

DvResult<int> DvConditions::Count() const
{
    auto d = liveRule(m_rule);
    if (!d)
        return std::unexpected(d.error());
    return int((*d)->data.conditions.size());
}

// The handle keeps a position and not the condition itself, so its getters and setters work on the
// rule's current list.
DvResult<DvCondition> DvConditions::Item(int i) const
{
    auto n = Count();
    if (!n)
        return std::unexpected(n.error());
    if (i < 0 || i >= *n)
        return fail(DvErr::IndexOutOfRange, QStringLiteral("Index außerhalb des gültigen Bereichs: %1").arg(i));
    DvCondition c;
    c.m_rule = m_rule;
    c.m_index = i;
    return c;
}

// The empty condition is in the rule's copy at once, so it is saved even if the caller never fills
// it in.
DvResult<DvCondition> DvConditions::Add()
{
    auto d = liveRule(m_rule);
    if (!d)
        return std::unexpected(d.error());
    (*d)->data.conditions.append(RuleData::Condition{});
    DvCondition c;
    c.m_rule = m_rule;
    c.m_index = int((*d)->data.conditions.size() - 1);
    return c;
}

DvResult<DvValue> DvCondition::Get(const QString& name) const
{
    auto d = liveRule(m_rule);
    if (!d)
        return std::unexpected(d.error());
    if (m_index >= (*d)->data.conditions.size())
        return fail(DvErr::IndexOutOfRange, QStringLiteral("Index außerhalb des gültigen Bereichs: %1").arg(m_index));
    const RuleData::Condition& c = (*d)->data.conditions[m_index];
    // The name is folded to lower case, so the words compared with it must be written in lower
    // case.
    const QString n = name.toLower();
    if (n == u"fieldid" || n == u"object")
        return c.field;
    if (n == u"operator")
        return DvValue::fromInt(c.op);
    if (n == u"value")
        return c.value;
    // "comparision" is spelled as the public accessors spell it; changing it here would turn that
    // name into UnknownField.
    if (n == u"combine" || n == u"comparision")
        return DvValue::fromInt(c.combine);
    return fail(DvErr::UnknownField, QStringLiteral("Unbekanntes Feld: %1").arg(name));
}

// Changes the rule's copy in place. Operator and combine are turned into integers, while the value
// keeps the type it comes with, which composeUrt writes along with it.
DvResult<void> DvCondition::Set(const QString& name, const DvValue& v)
{
    auto d = liveRule(m_rule);
    if (!d)
        return std::unexpected(d.error());
    if (m_index >= (*d)->data.conditions.size())
        return fail(DvErr::IndexOutOfRange, QStringLiteral("Index außerhalb des gültigen Bereichs: %1").arg(m_index));
    RuleData::Condition& c = (*d)->data.conditions[m_index];
    const QString n = name.toLower();
    if (n == u"fieldid" || n == u"object") {
        if (v.isEmpty())
            return fail(DvErr::InvalidValue, u"Ungültiger Wert für Feld FieldID"_s);
        c.field = DvValue::fromInt(v.toInt());
    } else if (n == u"operator") {
        c.op = v.toInt();
    } else if (n == u"value") {
        c.value = v;
    } else if (n == u"combine" || n == u"comparision") {
        c.combine = v.toInt();
    } else {
        return fail(DvErr::UnknownField, QStringLiteral("Unbekanntes Feld: %1").arg(name));
    }
    return {};
}

DvResult<DvValue> DvCondition::FieldID() const { return Get(u"FieldID"_s); }
DvResult<void> DvCondition::SetFieldID(const DvValue& v) { return Set(u"FieldID"_s, v); }
DvResult<qint32> DvCondition::Operator() const { return mapValue(Get(u"Operator"_s), &DvValue::toInt); }
DvResult<void> DvCondition::SetOperator(qint32 v) { return Set(u"Operator"_s, DvValue::fromInt(v)); }
DvResult<DvValue> DvCondition::Value() const { return Get(u"Value"_s); }
DvResult<void> DvCondition::SetValue(const DvValue& v) { return Set(u"Value"_s, v); }
DvResult<qint32> DvCondition::Combine() const { return mapValue(Get(u"Combine"_s), &DvValue::toInt); }
DvResult<void> DvCondition::SetCombine(qint32 v) { return Set(u"Combine"_s, DvValue::fromInt(v)); }
// The first destination stands for the target, so this fails as Destinations does when the list is
// empty.
DvResult<DvArchive> DvRule::TargetArchive() const { return Destinations(0); }
