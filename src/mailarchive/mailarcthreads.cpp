#include "mailarchive/mailarcthreads.h"

#include "platform/mime/messageids.h"

#include <QHash>
#include <QRegularExpression>

#include <algorithm>

using namespace Qt::StringLiterals;

QString MailHeaderValue(const QString& headers, QStringView name)
{
    QString value;
    bool in = false;
    for (QStringView line : QStringView(headers).split(u'\n')) {
        if (line.endsWith(u'\r'))
            line.chop(1);
        if (line.isEmpty())
            break; // the body starts
        if (line.front() == u' ' || line.front() == u'\t') {
            if (in)
                value += u' ' + line.trimmed();
            continue;
        }
        if (in)
            break;
        const qsizetype colon = line.indexOf(u':');
        if (colon > 0 && line.left(colon).trimmed().compare(name, Qt::CaseInsensitive) == 0) {
            in = true;
            value = line.mid(colon + 1).trimmed().toString();
        }
    }
    return value;
}

QString ThreadSubjectKey(const QString& subject, bool* wasReply)
{
    // "Re:", "AW: ", "Re[2]:", "WG:", "Fwd:", "[Liste] Re:" … as many as there are.
    static const QRegularExpression prefix(
        u"^\\s*(?:\\[[^\\]]*\\]\\s*)?(?:re|aw|wg|fw|fwd|antw|sv|vs)\\s*(?:\\[\\d+\\]|\\(\\d+\\))?\\s*:\\s*"_s,
        QRegularExpression::CaseInsensitiveOption);
    QString s = subject;
    bool reply = false;
    for (;;) {
        const auto m = prefix.match(s);
        if (!m.hasMatch() || m.capturedLength() == 0)
            break;
        s = s.mid(m.capturedLength());
        reply = true;
    }
    if (wasReply)
        *wasReply = reply;
    return s.simplified().toCaseFolded();
}

QList<int> MailsByDate(const QList<MailThreadInput>& mails)
{
    QList<int> byDate(mails.size());
    for (qsizetype i = 0; i < mails.size(); ++i)
        byDate[i] = int(i);
    std::stable_sort(byDate.begin(), byDate.end(), [&](int a, int b) {
        const QDateTime& da = mails[a].date;
        const QDateTime& db = mails[b].date;
        if (da != db)
            return da < db;
        return mails[a].key < mails[b].key;
    });
    return byDate;
}

MailThreads ThreadMails(const QList<MailThreadInput>& mails)
{
    const int n = int(mails.size());
    MailThreads t;
    t.mailCount = n;
    t.parent.fill(-1, n);
    const QList<int> byDate = MailsByDate(mails);

    // The earliest mail with an id holds it; its copies thread by their own headers.
    QHash<QString, int> byId;
    QList<QString> ownId(n);
    for (int i : byDate) {
        const QStringList ids = ParseMessageIdList(mails[i].messageId);
        if (ids.isEmpty())
            continue;
        ownId[i] = ids.first();
        if (!byId.contains(ownId[i]))
            byId.insert(ownId[i], i);
    }

    // Only a mail that already has a reply can close a loop: a chain in date order never walks.
    QList<bool> answered(n, false);
    auto closesLoop = [&](int child, int parent) {
        if (!answered[child])
            return false;
        for (int p = parent, steps = 0; p >= 0 && steps <= n; p = t.parent[p], ++steps)
            if (p == child)
                return true;
        return false;
    };

    // A reply known only by its subject cannot say which mail it answers, so it is shown as a
    // follow-up of the thread that opened the topic: directly below the earliest root of that subject.
    QHash<QString, int> rootOfSubject;
    // The ancestors a reply names, oldest first, where none of them is among the mails.
    QList<QStringList> unanswered(n);
    for (int i : byDate) {
        const MailThreadInput& m = mails[i];
        const QStringList irt = ParseMessageIdList(m.inReplyTo);
        QStringList refs;
        for (const QString& r : m.references)
            refs << ParseMessageIdList(r);
        // The direct parent first, then the ancestors from the nearest back.
        QStringList candidates;
        if (!irt.isEmpty())
            candidates << irt.first();
        for (qsizetype r = refs.size() - 1; r >= 0; --r)
            candidates << refs[r];
        bool anyHere = false;
        for (const QString& id : std::as_const(candidates)) {
            const int p = byId.value(id, -1);
            anyHere = anyHere || p >= 0 || (!ownId[i].isEmpty() && id == ownId[i]);
            if (p < 0 || p == i || (!ownId[i].isEmpty() && id == ownId[i]) || closesLoop(i, p))
                continue;
            t.parent[i] = p;
            answered[p] = true;
            break;
        }
        if (!anyHere && !candidates.isEmpty()) {
            unanswered[i] = refs;
            if (!irt.isEmpty() && (refs.isEmpty() || refs.last() != irt.first()))
                unanswered[i] << irt.first();
        }
        bool reply = false;
        const QString key = ThreadSubjectKey(m.subject, &reply);
        if (t.parent[i] < 0 && candidates.isEmpty() && reply && !key.isEmpty()) {
            const int p = rootOfSubject.value(key, -1);
            if (p >= 0 && !closesLoop(i, p)) {
                t.parent[i] = p;
                answered[p] = true;
            }
        }
        // A parent is final once set, so a mail without one here stays a root. A reply to a
        // missing mail may open its subject: it is the first of its thread that is here.
        if (t.parent[i] < 0 && !key.isEmpty() && !rootOfSubject.contains(key))
            rootOfSubject.insert(key, i);
    }

    // Placeholders for the missing mails, linked as the references chain them (the first link
    // holds), each reply below the nearest one it names.
    QHash<QString, int> missingOf;
    QStringList missingIds;
    QList<int> missingParent;
    auto missingLoop = [&](int node, int below) {
        for (int p = below; p >= n; p = missingParent[p - n])
            if (p == node)
                return true;
        return false;
    };
    for (int i : byDate) {
        int below = -1;
        for (const QString& id : std::as_const(unanswered[i])) {
            int g = missingOf.value(id, -1);
            if (g < 0) {
                g = int(missingIds.size());
                missingOf.insert(id, g);
                missingIds << id;
                missingParent << -1;
            }
            if (below >= 0 && missingParent[g] < 0 && !missingLoop(n + g, below))
                missingParent[g] = below;
            below = n + g;
        }
        if (below >= 0)
            t.parent[i] = below;
    }
    // A placeholder with a single reply shows nothing the reply does not: the reply takes its place.
    const int g0 = int(missingIds.size());
    QList<int> count(g0, 0), only(g0, -1);
    auto parentOf = [&](int v) { return v < n ? t.parent[v] : missingParent[v - n]; };
    auto setParent = [&](int v, int p) { (v < n ? t.parent[v] : missingParent[v - n]) = p; };
    for (int v = 0; v < n + g0; ++v)
        if (const int p = parentOf(v); p >= n) {
            ++count[p - n];
            only[p - n] = v;
        }
    QList<int> renumbered(g0, -1);
    int kept = 0;
    for (int g = 0; g < g0; ++g) {
        if (count[g] == 1) {
            const int c = only[g], p = missingParent[g];
            setParent(c, p);
            if (p >= n && count[p - n] == 1)
                only[p - n] = c;
        }
        if (count[g] >= 2)
            renumbered[g] = n + kept++;
    }
    const int total = n + kept;
    t.parent.resize(total);
    for (int g = 0; g < g0; ++g)
        if (renumbered[g] >= 0) {
            t.missing << missingIds[g];
            t.parent[renumbered[g]] = missingParent[g];
        }
    for (int& p : t.parent)
        if (p >= n)
            p = renumbered[p - n];

    // A placeholder is dated by the earliest of its replies.
    QList<int> firstMail(total, -1);
    auto earlier = [&](int a, int b) { // mails
        if (mails[a].date != mails[b].date)
            return mails[a].date < mails[b].date;
        if (mails[a].key != mails[b].key)
            return mails[a].key < mails[b].key;
        return a < b;
    };
    for (int i = 0; i < n; ++i) {
        firstMail[i] = i;
        for (int p = t.parent[i]; p >= n; p = t.parent[p]) {
            if (firstMail[p] >= 0 && !earlier(i, firstMail[p]))
                break;
            firstMail[p] = i;
        }
    }
    QList<int> nodes(total);
    for (int v = 0; v < total; ++v)
        nodes[v] = v;
    std::stable_sort(nodes.begin(), nodes.end(), [&](int a, int b) {
        const int ma = firstMail[a], mb = firstMail[b];
        if (ma != mb)
            return earlier(ma, mb);
        return a > b; // a placeholder before the reply that dates it
    });

    QList<QList<int>> children(total);
    QList<int> roots;
    for (int v : std::as_const(nodes)) {
        if (t.parent[v] < 0)
            roots << v;
        else
            children[t.parent[v]] << v;
    }
    t.depth.fill(0, total);
    t.root.fill(-1, total);
    t.order.reserve(total);
    for (int r : std::as_const(roots)) {
        QList<int> stack{r};
        t.depth[r] = 0;
        while (!stack.isEmpty()) {
            const int i = stack.takeLast();
            t.root[i] = r;
            t.order << i;
            const QList<int>& c = children[i];
            for (qsizetype k = c.size() - 1; k >= 0; --k) {
                t.depth[c[k]] = t.depth[i] + 1;
                stack << c[k];
            }
        }
    }
    return t;
}

QList<QList<int>> ThreadChildren(const MailThreads& threads)
{
    QList<QList<int>> children(threads.parent.size());
    for (int i : threads.order)
        if (threads.parent[i] >= 0)
            children[threads.parent[i]] << i;
    return children;
}

QList<MailNavigation> NavigateMails(const QList<MailThreadInput>& mails, const MailThreads& threads)
{
    QList<MailNavigation> nav(mails.size());
    const QList<int> byDate = MailsByDate(mails);
    for (qsizetype k = 0; k < byDate.size(); ++k) {
        if (k > 0)
            nav[byDate[k]].prevDate = byDate[k - 1];
        if (k + 1 < byDate.size())
            nav[byDate[k]].nextDate = byDate[k + 1];
    }
    QList<int> o;
    o.reserve(mails.size());
    for (int i : threads.order)
        if (!threads.isMissing(i))
            o << i;
    for (qsizetype k = 0; k < o.size(); ++k) {
        if (k > 0 && threads.root[o[k - 1]] == threads.root[o[k]])
            nav[o[k]].prevThread = o[k - 1];
        if (k + 1 < o.size() && threads.root[o[k + 1]] == threads.root[o[k]])
            nav[o[k]].nextThread = o[k + 1];
    }
    return nav;
}
