/*
 * Builds the links that lead from an archived mail's page to its neighbours and its discussion,
 * and puts them into finished page bytes. FolderWayOn takes a folder's entries once, threads them
 * and keeps the neighbours and children; its places() then renders the named pieces of HTML for
 * one entry. MarkNavPlaces leaves pairs of comment marks in a page, and FillNavPlaces later
 * replaces what stands between them, which keeps the marks and lets a page be filled again. An
 * entry's position in the list is also its node number in the threads; nodes from mailCount on are
 * placeholders for mails the archive lacks.
 */
#include "mailarchive/mailarcnav.h"

#include "common/pathtext.h"
#include "platform/text/cp1252.h"
#include "reports/htmlclean.h"
#include "reports/htmlescape.h"

using namespace Qt::StringLiterals;

namespace {

QString openMark(QStringView name) { return u"<!--"_s + name + u"-->"_s; }
QString closeMark(QStringView name) { return u"<!--/"_s + name + u"-->"_s; }

// Percent-encoding comes first, for the URL; the HTML escaping then covers what that encoding may
// leave of "&" or quotes.
QString href(const QString& page) { return EscapeHtmlData(PercentEncodeHrefSegment(page)); }

/** A link to another entry, or its label alone where there is none. */
QString entryLink(const QList<NavEntry>& entries, int target, const QString& label, QStringView rel)
{
    // A negative target means there is no such neighbour; the label stays as plain text, so the
    // row of links keeps its shape. The label goes in unescaped because the callers pass it as
    // finished HTML with entities.
    if (target < 0)
        return u"<span class=\"aus\">"_s + label + u"</span>"_s;
    return u"<a href=\""_s + href(entries[target].page) + u"\" rel=\""_s + rel + u"\" title=\""_s
           + EscapeHtmlData(entries[target].subject) + u"\">"_s + label + u"</a>"_s;
}

// The mail whose page this is stands out in bold without a link to itself; sender and date are
// left out when empty or invalid.
QString itemHtml(const NavEntry& e, bool current)
{
    const QString subject = EscapeHtmlData(e.subject);
    QString out = current ? QString(u"<strong>"_s + subject + u"</strong>"_s)
                          : QString(u"<a href=\""_s + href(e.page) + u"\">"_s + subject + u"</a>"_s);
    if (!e.from.isEmpty())
        out += u" <span class=\"von\">"_s + EscapeHtmlData(e.from) + u"</span>"_s;
    if (e.date.isValid())
        out += u" <span class=\"datum\">"_s + EscapeHtmlData(FormatDateText(e.date)) + u"</span>"_s;
    return out;
}

const QString MissingText = u"Nachricht nicht im Archiv"_s;

// The id goes in unescaped: it comes from ThreadAnchor, whose letters, digits, "-", "_" and "."
// need no escaping. Without an id the attribute is dropped, as in the excerpt, where nothing links
// to the placeholder.
QString missingHtml(const QString& id = {})
{
    return u"<span class=\"fehlt\""_s + (id.isEmpty() ? QString() : QString(u" id=\""_s + id + u'"')) + u">"_s
           + MissingText + u"</span>"_s;
}

/** One item of a nested list: its depth (rising by at most one from the item before) and its content. */
struct ListItem
{
    int depth = 0;
    QString html;
};

/** Nested lists of the items; a first item below the top opens the levels above it, so all close evenly. */
QString nestedList(const QList<ListItem>& items)
{
    // Depths 0, 1, 1, 0 give A with an inner list of B and C, then D beside A. An item's "<li>" is
    // left open until the next item shows whether a list has to go inside it.
    QString out = u"<ul class=\"diskussion\">\r\n"_s;
    int last = -1;
    if (!items.isEmpty())
        for (int up = 0; up < items.first().depth; ++up)
            out += u"<li><ul>\r\n"_s;
    for (const ListItem& item : items) {
        const int d = item.depth;
        if (last >= 0) {
            // One list is opened however far the depth rises, while the closing loops count every
            // level; a jump of two would therefore leave the tags uneven.
            if (d > last)
                out += u"\r\n<ul>\r\n"_s;
            else {
                out += u"</li>\r\n"_s;
                // Each level left closes its list and the item that held it: from depth 3 to 1
                // that is twice "</ul></li>", after the "</li>" of the item itself.
                for (int up = last; up > d; --up)
                    out += u"</ul></li>\r\n"_s;
            }
        }
        out += u"<li>"_s + item.html;
        last = d;
    }
    if (last >= 0) {
        out += u"</li>\r\n"_s;
        // Runs down to depth 0, so it also closes the levels opened ahead of a first item that was
        // below the top.
        for (int up = last; up > 0; --up)
            out += u"</ul></li>\r\n"_s;
    }
    return out + u"</ul>\r\n"_s;
}

// Works on the UTF-8 bytes: a blank becomes ".20" and "ü" becomes ".C3.BC". The dot itself is
// written ".2E", so two different texts cannot give the same anchor.
QString anchorText(const QString& text)
{
    QString out;
    for (const char c : text.toUtf8()) {
        // Unsigned, since a plain char may be negative for bytes from 0x80 on and would not give
        // two hex digits.
        const uchar u = uchar(c);
        if ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '-' || u == '_')
            out += QLatin1Char(c);
        else
            out += u'.' + QString::number(u, 16).toUpper().rightJustified(2, u'0');
    }
    return out;
}

} // namespace

// The one source of anchors, for the ids in the thread list and for the links to them, so both
// sides agree. The prefixes "g-" for placeholders and "m-" for mails keep a message id from
// colliding with a page name; "Re 1.html" gives "m-Re.201".
QString ThreadAnchor(const QList<NavEntry>& entries, const MailThreads& threads, int node)
{
    if (threads.isMissing(node))
        return u"g-"_s + anchorText(threads.missing.value(node - threads.mailCount));
    QString page = entries[node].page;
    const qsizetype dot = page.lastIndexOf(u'.');
    // A dot at the very start is no extension separator; cutting there would leave an empty name.
    if (dot > 0)
        page.truncate(dot);
    return u"m-"_s + anchorText(page);
}

// Sets each variable to an opening and a closing mark with nothing between them, the form
// FillNavPlaces searches for.
void MarkNavPlaces(DesignPage& page)
{
    for (const char16_t* name : kNavVariables)
        if (const auto v = DesignVariableNamed(name))
            page.set(*v, openMark(name) + closeMark(name));
}

// Renders the rows from `from` up to, but not including, `to`; both are positions in
// threads.order, not node numbers. pageOf is indexed by node and may be empty when the index has a
// single page. A range may begin in the middle of a thread, as nestedList opens the missing
// levels.
QString ThreadListHtml(const QList<NavEntry>& entries, const MailThreads& threads, qsizetype from, qsizetype to,
                       const QStringList& pageOf)
{
    QList<ListItem> items;
    items.reserve(to - from);
    for (qsizetype k = from; k < to; ++k) {
        const int i = threads.order[k];
        const int d = threads.depth[i];
        QString html;
        if (threads.isMissing(i)) {
            html = missingHtml(ThreadAnchor(entries, threads, i));
        } else {
            const NavEntry& e = entries[i];
            html = u"<a href=\""_s + href(e.page) + u"\"><span id=\""_s + ThreadAnchor(entries, threads, i) + u"\">"_s
                   + EscapeHtmlData(e.subject) + u"</span></a>"_s;
            if (!e.from.isEmpty())
                html += u" <span class=\"von\">"_s + EscapeHtmlData(e.from) + u"</span>"_s;
            if (e.date.isValid())
                html += u" <span class=\"datum\">"_s + EscapeHtmlData(FormatDateText(e.date)) + u"</span>"_s;
        }
        // Listed flat below the levels: where the mail above is not its parent, a link says which is.
        const int p = threads.parent[i];
        // The test for k == 0 keeps order[k - 1] within the list. A depth beyond the limit implies
        // a parent, so p is a valid node here.
        if (d > kThreadIndexLevels && (k == 0 || threads.order[k - 1] != p)) {
            const QString page = pageOf.value(p, u"index4.html"_s);
            html += u" <span class=\"auf\">auf <a href=\""_s + EscapeHtmlData(page) + u'#'
                    + ThreadAnchor(entries, threads, p) + u"\">"_s
                    + (threads.isMissing(p) ? MissingText : EscapeHtmlData(entries[p].subject)) + u"</a></span>"_s;
        }
        // Capping the depth keeps the rise between rows at one or less, as nestedList needs.
        items << ListItem{std::min(d, kThreadIndexLevels), html};
    }
    return nestedList(items);
}

// Shows the way down to the mail, its nearest siblings and its first replies. An empty result for
// a mail without parent and replies also clears a block that an earlier run put into the page.
QString ThreadExcerptHtml(const QList<NavEntry>& entries, const MailThreads& threads, const QList<QList<int>>& children,
                          int entry, const QString& wholeThread)
{
    const QList<int>& replies = children.value(entry);
    const int parent = threads.parent[entry];
    // A mail alone in its thread has nothing to show there.
    if (parent < 0 && replies.isEmpty())
        return {};
    auto item = [&](int node, bool current = false) {
        return threads.isMissing(node) ? missingHtml() : itemHtml(entries[node], current);
    };
    const QString more = u"<span class=\"mehr\">&hellip;</span>"_s;
    QList<ListItem> items;
    // The parents: the first of the thread and the nearest few, a gap marked between them. Only
    // those are looked up, so a page of a long chain costs no more than one of a short one.
    QList<int> nearest; // nearest first
    // Collects one parent more than the limit, to learn whether any are left out without walking
    // to the root.
    for (int p = parent; p >= 0 && nearest.size() <= kExcerptParents; p = threads.parent[p])
        nearest << p;
    const int root = threads.root[entry];
    // With a limit of 3 and four parents, the fourth is the root and all are shown. With five, the
    // fourth is not the root: it is dropped, and the list shows the root, the gap mark and the
    // nearest three.
    const bool gap = nearest.size() > kExcerptParents && nearest.last() != root;
    if (gap)
        nearest.removeLast();
    int depth = 0;
    if (gap) {
        items << ListItem{depth++, item(root)};
        // The gap mark takes a level of its own, so the depth still rises by one from item to
        // item.
        items << ListItem{depth++, more};
    }
    for (qsizetype k = nearest.size() - 1; k >= 0; --k)
        items << ListItem{depth++, item(nearest[k])};
    // The nearest siblings on each side, the mail itself among them, its first replies below it.
    const QList<int> none{entry};
    // A mail without a parent counts as its own single sibling. The list is a named variable
    // because the reference has to outlive this statement.
    const QList<int>& siblings = parent >= 0 ? children[parent] : none;
    const qsizetype at = siblings.indexOf(entry);
    const qsizetype first = std::max<qsizetype>(0, at - kExcerptSiblings);
    // With 2 siblings a side and the mail at position 5 of 10, first is 3 and last is 8: positions
    // 3 to 7 are shown, with a gap mark on both sides.
    const qsizetype last = std::min<qsizetype>(siblings.size(), at + kExcerptSiblings + 1);
    if (first > 0)
        items << ListItem{depth, more};
    for (qsizetype k = first; k < last; ++k) {
        items << ListItem{depth, item(siblings[k], k == at)};
        if (k != at)
            continue;
        // The replies must follow the mail directly, before its next sibling, or they would be
        // nested under the wrong item.
        for (qsizetype r = 0; r < replies.size() && r < kExcerptReplies; ++r)
            items << ListItem{depth + 1, item(replies[r])};
        if (replies.size() > kExcerptReplies)
            items << ListItem{depth + 1, more};
    }
    if (last < siblings.size())
        items << ListItem{depth, more};
    QString out = u"<div class=\"diskussion\">\r\n<h2>Diskussion</h2>\r\n"_s + nestedList(items);
    if (!wholeThread.isEmpty())
        out += u"<p class=\"ganz\"><a href=\""_s + EscapeHtmlData(wholeThread) + u"\">"_s + WholeThreadText
               + u"</a></p>\r\n"_s;
    return out + u"</div>\r\n"_s;
}

QList<std::pair<QString, QString>> NavPlaces(const QList<NavEntry>& entries, const MailThreads& threads,
                                             const QList<QList<int>>& children, const MailNavigation& nav, int entry,
                                             const QString& wholeThread)
{
    // An empty wholeThread also says that the folder has no discussion index, so the link to
    // index4.html is left out with it.
    const bool threadIndex = !wholeThread.isEmpty();
    const QString prevDate = entryLink(entries, nav.prevDate, u"&laquo; Vorherige"_s, u"prev");
    const QString nextDate = entryLink(entries, nav.nextDate, u"N&auml;chste &raquo;"_s, u"next");
    const QString prevThread = entryLink(entries, nav.prevThread, u"&laquo; Vorherige der Diskussion"_s, u"prev");
    const QString nextThread = entryLink(entries, nav.nextThread, u"N&auml;chste der Diskussion &raquo;"_s, u"next");
    QString indexes = u"Inhalt: <a href=\"index.html\">nach Datum</a> | <a href=\"index2.html\">nach Betreff</a>"
                      u" | <a href=\"index3.html\">nach Adresse</a>"_s;
    if (threadIndex)
        indexes += u" | <a href=\"index4.html\">nach Diskussion</a>"_s;
    const QString navLinks = u"<nav class=\"weiter\">\r\n<span class=\"nachdatum\">"_s + prevDate + u" | "_s + nextDate
                             + u"</span>\r\n<span class=\"nachdiskussion\">"_s + prevThread + u" | "_s + nextThread
                             + u"</span>\r\n<span class=\"inhalt\">"_s + indexes + u"</span>\r\n</nav>\r\n"_s;
    const QString thread = ThreadExcerptHtml(entries, threads, children, entry, wholeThread);
    return {
        {u"ARCMOX_NAVLINKS"_s, navLinks}, {u"ARCMOX_THREAD"_s, thread},         {u"ARCMOX_PREVDATE"_s, prevDate},
        {u"ARCMOX_NEXTDATE"_s, nextDate}, {u"ARCMOX_PREVTHREAD"_s, prevThread}, {u"ARCMOX_NEXTTHREAD"_s, nextThread},
        {u"ARCMOX_IDXBACK"_s, indexes},
    };
}

// Returns nothing both when the page holds no places and when they already hold this content, so a
// caller can skip writing the page.
std::optional<QByteArray> FillNavPlaces(const QByteArray& page, const QList<std::pair<QString, QString>>& places)
{
    // The places the page holds, in one pass: a design uses a few of them, and every entry page of a
    // folder is looked at.
    QList<QByteArrayView> held;
    // The 11 is the length of "<!--ARCMOX_" and the 4 that of "<!--". Closing marks are not found
    // here, as a "/" follows their dashes.
    for (qsizetype at = page.indexOf("<!--ARCMOX_"); at >= 0; at = page.indexOf("<!--ARCMOX_", at + 11)) {
        const qsizetype end = page.indexOf("-->", at + 4);
        if (end < 0)
            break;
        held << QByteArrayView(page).sliced(at + 4, end - at - 4);
    }
    if (held.isEmpty())
        return std::nullopt;
    // The views in held point into page, so the replacing is done on a copy.
    QByteArray out = page;
    bool changed = false;
    for (const auto& [name, html] : places) {
        const QByteArray latin = name.toLatin1();
        if (latin.startsWith("ARCMOX_") && !held.contains(QByteArrayView(latin)))
            continue; // a variable the design does not use is not made into bytes
        const QByteArray open = openMark(name).toLatin1();
        qsizetype at = out.indexOf(open);
        if (at < 0)
            continue;
        const QByteArray close = closeMark(name).toLatin1();
        const QByteArray content = Cp1252::encodeHtml(html);
        // Every place of that name: a design may show the links above and below the mail.
        for (; at >= 0; at = out.indexOf(open, at)) {
            const qsizetype start = at + open.size();
            const qsizetype end = out.indexOf(close, start);
            // An opening mark without its closing one is left alone, since there is no telling
            // where its content would end.
            if (end < 0)
                break;
            if (out.sliced(start, end - start) != content) {
                out.replace(start, end - start, content);
                changed = true;
            }
            // Counted with the new content's length, as the replacing moved everything behind it.
            // The search goes on after the closing mark, so the inserted text is not searched
            // itself.
            at = start + content.size() + close.size();
        }
    }
    if (!changed)
        return std::nullopt;
    return out;
}

std::optional<WayOnEntry> WayOnEntryOf(const QString& page, const EntryIndexValues& values)
{
    const auto& header = values.header;
    // A bool in a header field stands for a value that is not there; without a subject field the
    // page yields no entry.
    if (header[0].typeId() == QMetaType::Bool)
        return std::nullopt;
    const QString subject = header[0].toString();
    const QDateTime date = header[2].typeId() == QMetaType::QDateTime ? header[2].toDateTime() : QDateTime();
    // An empty subject is shown as the page name so that links have a text, while threading gets
    // the subject as it is and does not take a page name for one.
    return WayOnEntry{
        NavEntry{page, subject.isEmpty() ? page : subject, header[3].toString(), date},
        MailThreadInput{page, values.messageId, values.inReplyTo, values.references.split(u' ', Qt::SkipEmptyParts),
                        subject, date},
    };
}

WayOnEntry WayOnEntryOf(const EntryDescriptor& written)
{
    // Each value as the descriptor gives it back; the read-back of the entry proves the header's.
    EntryIndexValues v;
    v.header[0] = DescriptorReadBack(written.subject);
    // Taken through its text and back, so the date has just the precision it would have when read
    // from the descriptor.
    const QDateTime date = ParseMailArcDate(MailArcDateText(written.date));
    v.header[2] = date.isValid() ? QVariant(date) : QVariant(false);
    v.header[3] = DescriptorReadBack(written.from);
    v.messageId = DescriptorReadBack(written.messageId);
    v.inReplyTo = DescriptorReadBack(written.inReplyTo);
    v.references = DescriptorReadBack(written.references);
    // Dereferencing is sound here: header[0] was set to text above, and the other overload returns
    // nothing just for a bool.
    return *WayOnEntryOf(written.pageName, v);
}

// Maps each node to the index page that lists it. The result is empty when one page suffices or
// rowsPerPage is not positive; callers then fall back to index4.html.
QStringList ThreadIndexPageOf(const MailThreads& threads, int rowsPerPage)
{
    const qsizetype rows = threads.mailCount;
    const qsizetype size = rowsPerPage;
    // Rounds up: 250 mails at 100 a page give 3 pages.
    const qsizetype count = size > 0 && rows > size ? (rows + size - 1) / size : 1;
    if (count <= 1)
        return {};
    // Each page holds the same mails as a page of the other indexes; a placeholder goes with the
    // reply listed after it.
    QList<qsizetype> mailAt;
    mailAt.reserve(rows);
    for (qsizetype pos = 0; pos < threads.order.size(); ++pos)
        if (!threads.isMissing(threads.order[pos]))
            mailAt << pos;
    const qsizetype all = threads.order.size();
    QStringList pageOf(all);
    for (qsizetype k = 1; k <= count; ++k) {
        const qsizetype from = (k - 1) * size, to = k * size;
        // A page starts right after the last mail of the page before. With two mails a page and
        // the order mail, mail, placeholder, mail, page 1 takes positions 0 and 1, and page 2
        // takes the placeholder and its reply.
        const qsizetype start = from <= 0 ? 0 : mailAt.value(from - 1, all - 1) + 1;
        const qsizetype end = std::max(start, to >= rows ? all : mailAt[to - 1] + 1);
        const QString name = MailArcIndexPageName(u"index4.html"_s, int(k));
        for (qsizetype pos = start; pos < end; ++pos)
            pageOf[threads.order[pos]] = name;
    }
    return pageOf;
}

FolderWayOn::FolderWayOn(const QList<WayOnEntry>& entries, bool threadIndex, int rowsPerPage)
    : m_threadIndex(threadIndex)
{
    QList<MailThreadInput> inputs;
    m_entries.reserve(entries.size());
    inputs.reserve(entries.size());
    for (const WayOnEntry& e : entries) {
        m_entries << e.nav;
        inputs << e.thread;
    }
    // Both lists were filled in step, so a node number found here is also an index into m_entries.
    // Neighbours and children are derived from the threads and have to come after them.
    m_threads = ThreadMails(inputs);
    m_nav = NavigateMails(inputs, m_threads);
    m_children = ThreadChildren(m_threads);
    if (threadIndex)
        m_pageOf = ThreadIndexPageOf(m_threads, rowsPerPage);
}

// The entry is its index in the list given to the constructor. The link to the whole thread leads
// to the row of the thread's root, which may be a placeholder.
QList<std::pair<QString, QString>> FolderWayOn::places(int entry) const
{
    const int root = m_threads.root[entry];
    const QString wholeThread =
        m_threadIndex ? m_pageOf.value(root, u"index4.html"_s) + u'#' + ThreadAnchor(m_entries, m_threads, root)
                      : QString();
    return NavPlaces(m_entries, m_threads, m_children, m_nav[entry], entry, wholeThread);
}
