/*
 * Shows the progress of long operations in one shared window and keeps the counters and start time
 * behind it. An operation calls InitMOXProgress or InitFSProgress first, raises the done counts in
 * the current context's op as it works, calls the matching update function to bring them to the
 * window, and ends with CloseProgress. Events run between these steps, so the window is looked up
 * again afterwards instead of keeping a pointer. Cancelling travels the other way, as a flag in op
 * that the running work has to test. In batch mode InitMOXProgress and UpdateProgress return at
 * once.
 */
#include "common/progress.h"

#include "common/appcontext.h"
#include "common/busystate.h"
#include "common/currentcontext.h"
#include "common/operationwindows.h"
#include "platform/core/pump.h"

#include <cmath>

using namespace Qt::StringLiterals;

namespace {

constexpr qint64 SecondsPerDay = 24 * 3600;

// Gives null when the context has no window set, so callers test the result before use.
ProgressView* view(bool create = true)
{
    auto* windows = CurrentContext().opWindows;
    return windows ? windows->progressWindow(create) : nullptr;
}

QString number(qint32 n) { return QString::number(n); }

} // namespace

QString ClockText(qint64 seconds)
{
    seconds %= SecondsPerDay;
    // The remainder keeps the sign of the dividend in C++, so -1 stays -1 and becomes 86399, shown
    // as 23:59:59. In the other direction 90061 wraps to 3661, shown as 01:01:01.
    if (seconds < 0)
        seconds += SecondsPerDay;
    return u"%1:%2:%3"_s.arg(seconds / 3600, 2, 10, QChar(u'0'))
        .arg(seconds / 60 % 60, 2, 10, QChar(u'0'))
        .arg(seconds % 60, 2, 10, QChar(u'0'));
}

qint64 ElapsedSeconds(const QTime& start, const QTime& now)
{
    if (!start.isValid() || !now.isValid())
        return 0;
    qint64 ms = start.msecsTo(now);
    // From 23:59:50 to 00:00:10 msecsTo gives -86380000 ms; adding a day makes it 20000 ms, that
    // is 20 seconds.
    if (ms < 0)
        ms += SecondsPerDay * 1000; // the operation ran past midnight
    // Rounds to the nearest second, which works because ms is not negative here: 1499 gives 1,
    // 1500 gives 2.
    return (ms + 500) / 1000;
}

QString ProgressCountText(qint32 done, qint32 total)
{
    if (total == 0)
        return {};
    // The division is done in double since an integer quotient would be 0 until the end. 1 of 8 is
    // 12.5 and llround takes halves away from zero, so it shows 13%.
    const double percent = double(done) / double(total) * 100.0;
    return number(done) + u"  ("_s + QString::number(std::llround(percent)) + u"%)"_s;
}

QString RemainingTimeText(const QTime& start, const QTime& now, qint32 done, qint32 total)
{
    if (done == 0)
        return {};
    const double elapsed = double(ElapsedSeconds(start, now));
    // Assumes the rest goes at the pace so far: 20 of 80 done in 60 seconds gives 60 * (4 - 1) =
    // 180, shown as 00:03:00. When done exceeds total the result is negative, and fabs below keeps
    // ClockText from wrapping it to nearly a full day.
    const double estimate = elapsed * (double(total) / double(done) - 1.0);
    return ClockText(std::llround(std::fabs(estimate)));
}

void ResetOpCounters()
{
    auto& op = CurrentContext().op;
    op.OpArchiveCount = op.OpMessageCount = op.OpMailCount = op.OpAttachmentCount = 0;
    op.OpFaxCount = op.OpVoiceMailCount = op.OpAddressCount = op.OpLinkCount = 0;
    op.ErrorCount = op.OpRuleCount = op.OpEmlFileCount = op.OpFolderCount = op.OpFileCount = 0;
    // Taken from the same op clock that UpdateProgress reads, so the two times can be subtracted.
    // The Progress...Done counts are not touched here; the Init functions decide about them.
    op.OpStartTime = op.TimeOfDay();
}

void ShowProgressRows(int mode)
{
    auto* v = view();
    if (!v || mode < 0 || mode > 2)
        return;
    const bool items = mode != 1;
    const bool archives = mode != 2;
    for (auto l : {ProgressLabel::PMin, ProgressLabel::PMax, ProgressLabel::PCur})
        v->setLabelVisible(l, items);
    for (auto l : {ProgressLabel::AMin, ProgressLabel::AMax, ProgressLabel::ACur})
        v->setLabelVisible(l, archives);
}

void InitMOXProgress(const QString& caption, int rowsMode, bool resetDone, bool showTime)
{
    auto& ctx = CurrentContext();
    if (ctx.session.BatchMode)
        return;
    // With resetDone false the done counts carry on from the previous operation, while the
    // counters and the start time begin anew in either case.
    if (resetDone) {
        ctx.op.ProgressMessagesDone = 0;
        ctx.op.ProgressArchivesDone = 0;
    }
    ResetOpCounters();
    if (auto* v = view())
        v->setTimerVisible(showTime);
    SetMousePointers(1);
    if (auto* v = view()) {
        v->showWindow();
        v->setCaption(caption);
        v->setLine(false, QString());
        v->setLine(true, QString());
    }
    Pump::letEventsRun();
    ShowProgressRows(rowsMode);
    // Looked up afresh because an event handled by the pump may have closed the window.
    if (auto* v = view())
        v->refresh();
    // Two calls, one for each text line; mode 0 also fills the labels and sets the bar's range and
    // value.
    UpdateProgress(QString(), true, 0);
    UpdateProgress(QString(), false, 0);
}

void UpdateProgress(const QString& text, bool toArchiveLine, int mode)
{
    auto& ctx = CurrentContext();
    if (ctx.session.BatchMode)
        return;
    const auto& op = ctx.op;
    auto* v = view();
    if (v)
        v->setLine(toArchiveLine, text);
    // Throttled: a fast worker is not slowed by repaints; the labels are always current.
    Pump::tick();
    // The pointer from before the tick may be stale once events have run, so it must not be used
    // below this point.
    v = view();
    if (!v)
        return;
    const qint32 messages = op.ReportProfile.Messages;
    const qint32 archives = op.ReportProfile.Archives;
    v->setLabel(ProgressLabel::PMin, u"0"_s);
    v->setLabel(ProgressLabel::PMax, number(messages));
    v->setLabel(ProgressLabel::AMin, u"0"_s);
    v->setLabel(ProgressLabel::AMax, number(archives));

    // An empty text means a total of 0; the label then keeps what it shows instead of being
    // blanked.
    auto itemText = [&] {
        if (const QString t = ProgressCountText(op.ProgressMessagesDone, messages); !t.isEmpty())
            v->setLabel(ProgressLabel::PCur, t);
    };
    auto archiveText = [&] {
        if (const QString t = ProgressCountText(op.ProgressArchivesDone, archives); !t.isEmpty())
            v->setLabel(ProgressLabel::ACur, t);
    };
    auto estimate = [&](qint32 done, qint32 total) {
        if (const QString t = RemainingTimeText(op.OpStartTime, op.TimeOfDay(), done, total); !t.isEmpty())
            v->setTimerText(t);
    };
    // Modes 0 and 2 let the bar and the estimate follow messages, mode 1 archives. Mode 3 changes
    // just the item count, and other values stop at the text line and the scale limits set above.
    switch (mode) {
    case 0:
        itemText();
        archiveText();
        v->setBarMinimum(0);
        v->setBarMaximum(messages);
        v->setBarValue(op.ProgressMessagesDone);
        estimate(op.ProgressMessagesDone, messages);
        break;
    case 1:
        archiveText();
        v->setBarMinimum(0);
        v->setBarMaximum(archives);
        v->setBarValue(op.ProgressArchivesDone);
        estimate(op.ProgressArchivesDone, archives);
        break;
    case 2:
        itemText();
        v->setBarValue(op.ProgressMessagesDone);
        v->setBarMinimum(0);
        v->setBarMaximum(messages);
        estimate(op.ProgressMessagesDone, messages);
        break;
    case 3: itemText(); break;
    default: break;
    }
    Pump::tick();
}

void InitFSProgress(const QString& caption, int mode)
{
    auto& op = CurrentContext().op;
    ResetOpCounters();
    op.ProgressFilesDone = 0;
    op.ProgressFoldersDone = 0;
    auto* v = view();
    if (!v)
        return;
    v->showWindow();
    v->setCaption(caption);
    v->setLine(false, QString());
    v->setLine(true, QString());
    ShowProgressRows(mode);
    v->setBarMinimum(op.ProgressFilesDone);
    // The choice of files or folders must match the one in UpdateFSProgress, or the bar's value
    // and its maximum would count different things.
    v->setBarMaximum(mode == 0 || mode == 2 ? op.FSReportProfile.Files : op.FSReportProfile.Folders);
    v->setLabel(ProgressLabel::PMin, number(op.ProgressFilesDone));
    v->setLabel(ProgressLabel::PMax, number(op.FSReportProfile.Files));
    v->setLabel(ProgressLabel::AMin, number(op.ProgressFoldersDone));
    v->setLabel(ProgressLabel::AMax, number(op.FSReportProfile.Folders));
    UpdateFSProgress(QString(), true, 1);
    UpdateFSProgress(QString(), false, 1);
    // UpdateFSProgress pumps events, so v may no longer be valid here.
    if (auto* again = view())
        again->refresh();
}

void UpdateFSProgress(const QString& text, bool toArchiveLine, int mode)
{
    const auto& op = CurrentContext().op;
    if (auto* v = view()) {
        v->setLine(toArchiveLine, text);
        v->setLabel(ProgressLabel::ACur, number(op.ProgressFoldersDone));
        if (mode == 0 || mode == 2) {
            // Avoids dividing by zero when no files were counted; the label then stays as it is. 3
            // of 8 files is 37.5 and shows "38 %".
            if (op.FSReportProfile.Files != 0) {
                const double percent = double(op.ProgressFilesDone) / double(op.FSReportProfile.Files) * 100.0;
                v->setLabel(ProgressLabel::PCur, QString::number(std::llround(percent)) + u" %"_s);
            }
            v->setBarValue(op.ProgressFilesDone);
        } else {
            v->setBarValue(op.ProgressFoldersDone);
        }
    }
    Pump::tick();
}

void SetProgressCaption(const QString& text)
{
    if (auto* v = view())
        v->setCaption(text);
}

void CloseProgress()
{
    // Goes to the window set directly, because view() would ask for the window to be created just
    // to close it.
    if (auto* windows = CurrentContext().opWindows)
        windows->closeProgress();
}

void ProgressCancelClicked()
{
    CurrentContext().op.CancelRequested = true;
    SetStatusText(u"Abbruch"_s, false);
}
