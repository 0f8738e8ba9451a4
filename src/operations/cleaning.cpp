/*
 * Runs two bulk jobs over selected messages and archives: deleting what matches a filter, and
 * rewriting owner, creator, status time, viewed mark and priority. Both go through
 * CleanWorker::walk, which stores the per-message step as a member pointer and then visits single
 * messages or whole archives, on request with their sub-archives. For the filter, ReadCleanValues
 * fetches the fields the criteria need, and MatchCleanValues judges them without touching the
 * store, folding tri-state results into one verdict. A single batch spans the run and is finished
 * before the summary is shown. ShowChangeItemProps and LoadChangeItemProps prepare the options of
 * the change job from a selected message.
 */
#include "operations/cleaning.h"

#include "common/appcontext.h"
#include "common/archivetests.h"
#include "common/errorlog.h"
#include "common/pathtext.h"
#include "common/progress.h"
#include "common/rights.h"
#include "common/summaries.h"
#include "dvhost/dvbatch.h"
#include "dvhost/dvconstants.h"
#include "dvhost/dvserver.h"
#include "operations/maintenanceoptions.h"
#include "panes/paneoptions.h"
#include "platform/core/errorlogport.h"
#include "platform/core/pump.h"

using namespace Qt::StringLiterals;

namespace {

QString idOf(const DvArchive& a) { return a.isNull() ? QString() : a.ArchiveID().value_or(QString()); }

FilterResult fromBool(bool b) { return b ? FilterResult::True : FilterResult::False; }

// Unset stays Unset: a criterion that was not given has no opposite that could match.
FilterResult negate(FilterResult r)
{
    if (r == FilterResult::Unset)
        return r;
    return r == FilterResult::True ? FilterResult::False : FilterResult::True;
}

bool sameText(const QString& stored, const QString& criterion)
{
    return QString::compare(stored, criterion, Qt::CaseInsensitive) == 0;
}

// Only the text is lowered here, so the keywords must already be in lower case, as CleanKeywords
// returns them. An empty list gives False, which is why callers treat it as "no criterion"
// beforehand.
FilterResult containsAny(const QString& text, const QStringList& keywords)
{
    const QString lower = text.toLower();
    for (const QString& k : keywords)
        if (lower.contains(k))
            return FilterResult::True;
    return FilterResult::False;
}

// The getter comes in as a member pointer, so one body serves every value type. nullopt means the
// field could not be read; MatchCleanValues reports that as unreadable instead of taking it for a
// mismatch.
template <typename T>
std::optional<T> readField(const DvItem& m, quint32 id, T (DvValue::*as)() const)
{
    auto v = m.Field(id);
    if (!v)
        return std::nullopt;
    return ((*v).*as)();
}

} // namespace

// Unset on one side leaves the other side to decide. The codes are 0 "and", 1 "or", 2 "and not", 3
// "or not": with False on both sides code 2 gives False and code 3 gives True. Any other code
// gives Unset once both sides are set.
FilterResult CombineFilterResult(int code, FilterResult left, FilterResult right)
{
    if (right == FilterResult::Unset)
        return left;
    if (left == FilterResult::Unset) {
        // "Und nicht x" alone means "not x", not "x": it must never delete what it excludes.
        if (code == 2 || code == 3)
            return negate(right);
        return right;
    }
    const bool l = left == FilterResult::True;
    const bool r = right == FilterResult::True;
    switch (code) {
    case 0: return fromBool(l && r);
    case 1: return fromBool(l || r);
    case 2: return fromBool(l && !r);
    case 3: return fromBool(l || !r);
    default: return FilterResult::Unset;
    }
}

// Keywords are not trimmed: "Offer;;Old" gives "offer" and "old", but "a; b" looks for " b" with
// its space. A criterion of nothing but ";" yields an empty list and so counts as not given.
QStringList CleanKeywords(const QString& criterion)
{
    // An empty keyword is part of every text: kept, it would make the criterion match everything.
    QStringList keywords = criterion.toLower().split(u';');
    keywords.removeIf([](const QString& k) { return k.isEmpty(); });
    return keywords;
}

// A criterion that was not filled in stays Unset and has no influence. One whose value is missing
// is Unset too, but leaves its caption in the verdict; the first such caption is kept, and the
// caller has to check it before it uses total.
CleanVerdict MatchCleanValues(const MaintenanceOptions& f, const CleanMessageValues& v)
{
    CleanVerdict verdict;
    auto unreadable = [&verdict](const QString& caption) {
        if (verdict.unreadable.isEmpty())
            verdict.unreadable = caption;
        return FilterResult::Unset;
    };

    FilterResult date = FilterResult::Unset;
    const bool hasStart = f.CleanStartDate.isValid();
    const bool hasEnd = f.CleanEndDate.isValid();
    if (hasStart || hasEnd) {
        // ReadCleanValues passes a stored 0 on as an invalid QDateTime, so a message without a
        // date ends up as unreadable and not as outside the range.
        if (!v.date || !v.date->isValid()) {
            date = unreadable(u"Datum"_s);
        } else {
            const QDateTime& d = *v.date;
            // Both bounds belong to the range, and a missing bound leaves its side open. With only
            // an end date of 1 May 00:00, a message stamped exactly then still matches, one a
            // second later does not.
            date = fromBool((!hasStart || d >= f.CleanStartDate) && (!hasEnd || d <= f.CleanEndDate));
        }
    }
    FilterResult read = FilterResult::Unset;
    FilterResult unread = FilterResult::Unset;
    // With both options set, one result is True and the other False for each readable message.
    // Joined by c[1], code 0 then matches nothing and code 1 matches every one of them.
    if (f.CleanViewed || f.CleanUnviewed) {
        if (!v.viewed) {
            read = unreadable(u"gelesen"_s);
        } else {
            if (f.CleanViewed)
                read = fromBool(*v.viewed);
            if (f.CleanUnviewed)
                unread = fromBool(!*v.viewed);
        }
    }
    FilterResult error = FilterResult::Unset;
    if (f.CleanErrors)
        error = v.errorStatus ? fromBool(*v.errorStatus != 0) : unreadable(u"mit Fehler"_s);

    // An address has to equal the criterion as a whole, apart from case, while subject and text
    // below need to contain just one of the keywords.
    auto address = [&](const QString& criterion, const std::optional<QString>& value, const QString& caption) {
        if (criterion.isEmpty())
            return FilterResult::Unset;
        return value ? fromBool(sameText(*value, criterion)) : unreadable(caption);
    };
    const FilterResult sender = address(f.CleanFrom, v.sender, u"Von"_s);
    const FilterResult recipient = address(f.CleanTo, v.recipient, u"An"_s);
    const FilterResult distribution = address(f.CleanRout, v.distributionId, u"Verteilerkennung"_s);

    auto keywords = [&](const QString& criterion, const std::optional<QString>& value, const QString& caption) {
        const QStringList k = CleanKeywords(criterion);
        if (k.isEmpty())
            return FilterResult::Unset;
        return value ? containsAny(*value, k) : unreadable(caption);
    };
    const FilterResult subject = keywords(f.CleanSubject, v.subject, u"Betreff"_s);
    const FilterResult text = keywords(f.CleanContent, v.text, u"Nachricht"_s);

    // Slots 1 and 2 join the status results, 4 and 5 the addresses, 7 the content; 0, 3 and 6 then
    // join the groups strictly from left to right, with no precedence of "and" over "or". Date
    // False, status True and addresses True with c[0] = 0 and c[3] = 1 give (False and True) or
    // True, so True.
    const auto& c = f.CleanAndOr;
    FilterResult status = CombineFilterResult(c[1], read, unread);
    status = CombineFilterResult(c[2], status, error);
    FilterResult addresses = CombineFilterResult(c[4], sender, recipient);
    addresses = CombineFilterResult(c[5], addresses, distribution);
    const FilterResult content = CombineFilterResult(c[7], subject, text);
    FilterResult total = CombineFilterResult(c[0], date, status);
    total = CombineFilterResult(c[3], total, addresses);
    verdict.total = CombineFilterResult(c[6], total, content);
    return verdict;
}

// Up to 30, n stands for n + 1 days back, above that for n - 30 months: 0 gives yesterday, 30
// gives 31 days ago, 31 one month and 36 six months ago. addMonths falls back to the last day of a
// shorter month, so 31 March less one month is the end of February.
QDate CalcDateDiff(int n, const QDate& today) { return n <= 30 ? today.addDays(-(n + 1)) : today.addMonths(-(n - 30)); }

// The conditions here must stay in step with those in MatchCleanValues. A criterion judged there
// but not read here would look unreadable on every message, and nothing would be deleted any more.
CleanMessageValues ReadCleanValues(const DvItem& m, const MaintenanceOptions& f)
{
    CleanMessageValues v;
    if (f.CleanStartDate.isValid() || f.CleanEndDate.isValid()) {
        // The store's 0 is "no date", which no range can judge.
        if (auto d = readField(m, DvFld::FldDate, &DvValue::toDate))
            v.date = *d == 0 ? QDateTime() : DvValue::wallDateTime(*d);
    }
    if (f.CleanViewed || f.CleanUnviewed)
        v.viewed = readField(m, DvFld::FldViewed, &DvValue::toBool);
    if (f.CleanErrors)
        v.errorStatus = readField(m, DvFld::FldErrorStatus, &DvValue::toInt);
    if (!f.CleanFrom.isEmpty())
        v.sender = readField(m, DvFld::FldSender, &DvValue::toText);
    if (!f.CleanTo.isEmpty())
        v.recipient = readField(m, DvFld::FldRecipientAddress, &DvValue::toText);
    if (!f.CleanRout.isEmpty())
        v.distributionId = readField(m, DvFld::FldDistributionId, &DvValue::toText);
    if (!CleanKeywords(f.CleanSubject).isEmpty())
        if (auto s = m.Subject())
            v.subject = *s;
    if (!CleanKeywords(f.CleanContent).isEmpty())
        v.text = readField(m, DvFld::FldTextContent, &DvValue::toText);
    return v;
}

// The walk

CleanWorker::CleanWorker(WorkerParts parts, const MaintenanceOptions& options, PaneOptions& panes, CleanHooks hooks)
    : m_parts(parts)
    , m_options(options)
    , m_panes(panes)
    , m_hooks(std::move(hooks))
{
    // Hooks left empty get a default here, so the rest of the worker can call them without
    // testing.
    if (!m_hooks.refreshActiveView)
        m_hooks.refreshActiveView = [] {}; // no window to refresh: batch runs, tests
    if (!m_hooks.deleteItem)
        m_hooks.deleteItem = [](DvItem& item) { return item.Delete(); };
    if (!m_hooks.saveItem)
        m_hooks.saveItem = [](DvItem& item) { return item.Save(); };
}

void CleanWorker::CleanArchives(const CopyMoveRequest& request)
{
    // Deleting needs the right to edit what the archives hold; the store refuses the rest.
    if (!LacksRightBit200(m_parts.session))
        return;
    walk(request, CleanText::CleanTitle.toString(), m_options.CleanSubArcs, &CleanWorker::MatchCleanFilter,
         SummaryKind::Clean);
}

void CleanWorker::ApplyChangeItemProps(const CopyMoveRequest& request)
{
    if (!HasRightBit10(m_parts.session))
        return;
    walk(request, CleanText::ChangeTitle.toString(), m_options.ChSubArcs, &CleanWorker::ChangeItemProps,
         SummaryKind::Change);
}

// The member pointer does more than pick the step: walkEntries compares it with MatchCleanFilter
// to tell a cleaning from a change. It and m_subArcs must therefore be set before the first
// archive is visited.
void CleanWorker::walk(const CopyMoveRequest& request, const QString& title, bool subArcs, PerMessage perMessage,
                       SummaryKind summary)
{
    const Session& session = m_parts.session;
    m_perMessage = perMessage;
    m_subArcs = subArcs;
    InitMOXProgress(title, 0, true, true);
    if (m_parts.settings.ClearErrorLog)
        DeleteErrorLog();
    const DvArchive holder = request.activeView == 0 ? session.LeftArchive : session.RightArchive;
    // One sync for the run, not one per changed or deleted message.
    DvBatch batch(session.DvSession);
    const DvTreeWalk treeWalk(session.DvSession);
    // Each way out of the walk below has to go through this, so that the failures the batch
    // collected reach the error log before the progress window closes.
    const auto close = [&] {
        if (auto r = batch.finish(); !r)
            WriteErrorLog(title, r.error().number, r.error().text, 0);
        // Files of deleted entries that could not go: one line per folder, a later run takes them.
        for (const DvBatchFailure& f : batch.takeFailures())
            WriteErrorLog(f.subject, f.error.number, f.error.text, 1);
        CloseProgress();
    };

    auto message = [&](const CopyMoveItem& item) {
        // A message's tag is one leading character followed by its number, so mid(1) turns "X4711"
        // into 4711. The number is looked up in the archive of the active pane.
        auto m = holder.GetItem(item.tag.mid(1).toLongLong());
        if (!m) {
            WriteErrorLog(item.caption, m.error().number, m.error().text, 0);
            return;
        }
        (this->*m_perMessage)(*m);
    };

    // A reference, not a copy: the countdown below changes the pane options' own counter while the
    // run goes on.
    qint32& remaining = m_panes.SelectedItemCount;
    remaining = request.selectedItemCount;
    // With at most one selected item the current item is taken, whatever its selected flag says.
    // An index outside the list and a single message both end the run without a summary; a single
    // archive goes on to it.
    if (remaining <= 1) {
        if (request.currentItem < 0 || request.currentItem >= request.items.size()) {
            close();
            return;
        }
        const CopyMoveItem& item = request.items.at(request.currentItem);
        if (item.kind == 3) {
            message(item);
            close();
            return;
        }
        if (item.kind == 2)
            walkArchive(item.tag, item.isLink);
    } else {
        for (const CopyMoveItem& item : request.items) {
            if (!item.selected)
                continue;
            if (item.kind == 3)
                message(item);
            else if (item.kind == 2)
                walkArchive(item.tag, item.isLink);
            else
                continue;
            // Counting down ends the loop as soon as the last selected item is done. A selected
            // item of another kind left through continue and was not counted, so with one of those
            // the loop runs to the end of the list or until cancelled.
            if (--remaining == 0 || IsCancelRequested())
                break;
        }
    }
    close();
    ShowSummary(summary, m_parts.op, session, m_parts.ui);
}

// False means the user cancelled, and walkArchive and walkSubArchives pass it up to stop the whole
// walk. An archive whose items cannot be read is no reason to stop: it returns true and the next
// one follows.
bool CleanWorker::walkEntries(const DvArchive& archive)
{
    auto& op = m_parts.op;
    // Files an earlier cleaning cut off before its removals left go first, while their tombstones
    // still name them. What cannot go is left to the next run: nothing to report.
    if (m_perMessage == &CleanWorker::MatchCleanFilter)
        (void)archive.RemoveLeftovers();
    auto items = archive.Items(quint32(m_parts.settings.DvItemFilter));
    Pump::letEventsRun();
    // Counted before items is checked, so an archive that could not be read is part of the totals
    // as well.
    op.ProgressArchivesDone++;
    op.OpArchiveCount++;
    UpdateProgress(GetArchiveFullPathOrId(archive), true, 0);
    if (!items) {
        // Another folder under its name since the walk listed it: not the archive to clean.
        if (items.error().number == DvErr::ArchiveReplaced)
            WriteErrorLog(QString(u"Bereinigen "_s + GetArchiveFullPathOrId(archive)), items.error().number,
                          items.error().text, 0);
        return !IsCancelRequested();
    }
    // The snapshot keeps its order while its entries are deleted.
    const int count = items->Count();
    for (int i = 0; i < count; ++i) {
        if (auto m = items->Item(i))
            (this->*m_perMessage)(*m);
        // Asked after the message, so the one in hand is always finished before a cancel takes
        // effect.
        if (IsCancelRequested())
            return false;
    }
    return true;
}

bool CleanWorker::walkArchive(const QString& archiveDir, bool isLink)
{
    // A selected link is neither cleaned nor followed.
    if (isLink)
        return true;
    auto archive = m_parts.session.DvSession.GetArchive(archiveDir);
    // A failed opening is logged and answered with true, so that the other selected archives still
    // get their turn.
    if (!archive) {
        WriteErrorLog(archiveDir, archive.error().number, archive.error().text, 0);
        return true;
    }
    if (!walkEntries(*archive))
        return false;
    return !m_subArcs || walkSubArchives(*archive);
}

// Goes depth first: the entries of a sub-archive are handled before its own sub-archives. The
// IsBelowArchive test also keeps a circular entry from leading the recursion back into an archive
// above it.
bool CleanWorker::walkSubArchives(const DvArchive& archive)
{
    const QString folder = idOf(archive);
    auto subs = archive.SubArchives();
    if (!subs)
        return true;
    const int count = subs->Count();
    for (int i = 0; i < count; ++i) {
        auto sub = subs->Item(i);
        // A link, and a record naming a folder outside its parent, is left with all below it.
        if (sub && !sub->IsLink() && IsBelowArchive(*sub, archive, false, false)) {
            if (!walkEntries(*sub) || !walkSubArchives(*sub))
                return false;
        }
        if (IsCancelRequested())
            return false;
    }
    return true;
}

void CleanWorker::MatchCleanFilter(DvItem& message)
{
    auto& op = m_parts.op;
    const QString subject = message.Subject().value_or(QString());
    op.ProgressMessagesDone++;
    UpdateProgress(subject, false, 0);
    const MaintenanceOptions& f = m_options;
    const CleanVerdict verdict = MatchCleanValues(f, ReadCleanValues(message, f));
    // Left alone even if the other criteria match. Since an unreadable criterion is Unset, an
    // "and" with it would let the other side decide alone, and a message could be deleted without
    // having met every condition.
    if (!verdict.unreadable.isEmpty()) {
        WriteErrorLog(QString(u"Bereinigen "_s + subject), 0,
                      QString(CleanText::Unreadable.toString() + verdict.unreadable), 0);
        return;
    }
    if (!verdict.remove())
        return;
    auto done = m_hooks.deleteItem(message);
    if (!done) {
        WriteErrorLog(QString(u"Löschen "_s + subject), done.error().number, done.error().text, 0);
        return;
    }
    op.OpMessageCount++;
}

// All values are set on the field list first and committed by one save at the end.
// ProgressMessagesDone counts each message visited, OpMessageCount only those saved; when no
// option applies there is neither a save nor a count.
void CleanWorker::ChangeItemProps(DvItem& message)
{
    auto& op = m_parts.op;
    const MaintenanceOptions& o = m_options;
    const QString subject = message.Subject().value_or(QString());
    op.ProgressMessagesDone++;
    UpdateProgress(subject, false, 0);
    auto fields = message.Fields();
    if (!fields) {
        WriteErrorLog(QString(u"Ändern "_s + subject), fields.error().number, fields.error().text, 0);
        return;
    }
    bool changed = false;
    // A single write that fails is not reported: only the save commits anything. A field refuses a
    // value only on an entry the session may not change (owner and creator need the right the
    // command asks for), and then the save fails and is logged.
    auto set = [&](const QString& name, const DvValue& value) {
        if (auto f = fields->Item(name))
            (void)f->SetValue(value);
        // Set even if the field is missing or refuses the value, so the save is still tried and
        // its result decides.
        changed = true;
    };
    // An empty name means "leave as it is", although the id is what gets written. With
    // ChOnlyUnknown a user who still exists is kept; if the field cannot be read, present stays 0
    // and that id is looked up.
    auto replaceUser = [&](const QString& field, const QString& name, const QString& id) {
        if (name.isEmpty())
            return;
        qint32 present = 0;
        if (auto f = fields->Item(field))
            if (auto v = f->Value())
                present = v->toInt();
        if (!o.ChOnlyUnknown || !UserIdExists(m_parts.session.DvSession, present))
            set(field, DvValue::fromInt(id.toInt()));
    };
    replaceUser(u"Owner"_s, o.ChOwnerName, o.ChOwnerId);
    replaceUser(u"Creator"_s, o.ChCreatorName, o.ChCreatorId);
    if (o.ChStatusTime.isValid())
        set(u"StatusTime"_s, DvValue::fromDateTime(o.ChStatusTime));
    // 1 marks as viewed, 2 as not viewed, and any other value leaves the mark untouched.
    if (o.ChViewed == 1 || o.ChViewed == 2)
        set(u"Viewed"_s, DvValue::fromBool(o.ChViewed == 1));
    // Indexed by the option's values 1 to 3. Slot 0 is a filler, and the range check below keeps
    // it and everything beyond the table from being used.
    static constexpr qint32 priorityValue[] = {0, DvPriority::High, DvPriority::Normal, DvPriority::Low};
    if (o.ChPriority >= 1 && o.ChPriority <= 3)
        set(u"Priority"_s, DvValue::fromInt(priorityValue[o.ChPriority]));
    if (!changed)
        return;
    auto saved = m_hooks.saveItem(message);
    if (!saved) {
        WriteErrorLog(QString(u"Ändern "_s + subject), saved.error().number, saved.error().text, 0);
        // The summary has always counted a failed save twice.
        op.ErrorCount++;
        return;
    }
    op.OpMessageCount++;
}

// The opener of the bulk change

void LoadChangeItemProps(MaintenanceOptions& o, const DvServer& server, const DvItem& message)
{
    // An option is overwritten only when its field can be read; otherwise it keeps what o held
    // before. The caller therefore clears old names, ids and the time first, as
    // ShowChangeItemProps does.
    auto intField = [&message](quint32 id) -> std::optional<qint32> {
        auto v = message.Field(id);
        return v ? std::optional<qint32>(v->toInt()) : std::nullopt;
    };
    if (auto owner = intField(DvFld::FldOwner)) {
        o.ChOwnerId = QString::number(*owner);
        o.ChOwnerName = GetUserNameById(server, *owner);
    }
    if (auto creator = intField(DvFld::FldCreator)) {
        o.ChCreatorId = QString::number(*creator);
        o.ChCreatorName = GetUserNameById(server, *creator);
    }
    // A date of 0 is skipped. With the time cleared beforehand it then stays invalid, and
    // ChangeItemProps leaves the status time alone.
    if (auto date = message.Field(DvFld::FldDate); date && date->toDate() != 0)
        o.ChStatusTime = date->toDateTime();
    if (auto status = intField(DvFld::FldStatus))
        o.ChViewed = (*status & DvStatus::Viewed) ? 1 : 2;
    if (auto priority = intField(DvFld::FldPriority)) {
        // The reverse of the priorityValue table in ChangeItemProps, so a preset that is not
        // altered writes back the same priority. Any other stored value leaves the option as it
        // was.
        switch (*priority) {
        case DvPriority::High: o.ChPriority = 1; break;
        case DvPriority::Normal: o.ChPriority = 2; break;
        case DvPriority::Low: o.ChPriority = 3; break;
        default: break;
        }
    }
}

// False means the right is missing and the options are untouched. True does not promise a preset:
// with several items, an archive or a message that cannot be fetched, the names, ids and time are
// simply empty.
bool ShowChangeItemProps(const Session& session, MaintenanceOptions& o, PaneOptions& panes,
                         const CopyMoveRequest& request)
{
    if (!HasRightBit10(session))
        return false;
    o.ChOwnerName.clear();
    o.ChOwnerId.clear();
    o.ChCreatorName.clear();
    o.ChCreatorId.clear();
    o.ChStatusTime = QDateTime();
    // Each opening starts with the narrower choice: owner and creator are replaced only where the
    // present user no longer exists.
    o.ChOnlyUnknown = true;
    panes.SelectedItemCount = request.selectedItemCount;
    // Only a message presets the options: an archive read as one would mark all it holds unread.
    if (request.selectedItemCount == 1 && request.currentItem >= 0 && request.currentItem < request.items.size()) {
        const CopyMoveItem& item = request.items.at(request.currentItem);
        const DvArchive& holder = request.activeView == 0 ? session.LeftArchive : session.RightArchive;
        if (item.kind == 3)
            if (auto m = holder.GetItem(item.tag.mid(1).toLongLong()))
                LoadChangeItemProps(o, session.DvSession, *m);
    }
    return true;
}
