#include "mailarchive/mailarcnav.h"

#include "common/pathtext.h"
#include "platform/text/cp1252.h"
#include "reports/htmlclean.h"
#include "reports/htmlescape.h"

using namespace Qt::StringLiterals;

namespace {

QString openMark(QStringView name) { return u"<!--"_s + name + u"-->"_s; }
QString closeMark(QStringView name) { return u"<!--/"_s + name + u"-->"_s; }

QString href(const QString& page) { return EscapeHtmlData(PercentEncodeHrefSegment(page)); }

/** A link to another entry, or its label alone where there is none. */
QString entryLink(const QList<NavEntry>& entries, int target, const QString& label, QStringView rel)
{
    if (target < 0)
        return u"<span class=\"aus\">"_s + label + u"</span>"_s;
    return u"<a href=\""_s + href(entries[target].page) + u"\" rel=\""_s + rel + u"\" title=\""_s
           + EscapeHtmlData(entries[target].subject) + u"\">"_s + label + u"</a>"_s;
}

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

} // namespace

void MarkNavPlaces(DesignPage& page)
{
    for (const char16_t* name : kNavVariables)
        if (const auto v = DesignVariableNamed(name))
            page.set(*v, openMark(name) + closeMark(name));
}

QString ThreadListHtml(const QList<NavEntry>& entries, const MailThreads& threads, qsizetype from, qsizetype to,
                       int current)
{
    QString out = u"<ul class=\"diskussion\">\r\n"_s;
    int last = -1;
    // A page that begins inside a thread opens the levels above its first mail, so the lists close evenly.
    if (from < to)
        for (int up = 0; up < threads.depth[threads.order[from]]; ++up)
            out += u"<li><ul>\r\n"_s;
    for (qsizetype k = from; k < to; ++k) {
        const int i = threads.order[k];
        const int d = threads.depth[i];
        if (last >= 0) {
            if (d > last)
                out += u"\r\n<ul>\r\n"_s;
            else {
                out += u"</li>\r\n"_s;
                for (int up = last; up > d; --up)
                    out += u"</ul></li>\r\n"_s;
            }
        }
        out += u"<li>"_s + itemHtml(entries[i], i == current);
        last = d;
    }
    if (last >= 0) {
        out += u"</li>\r\n"_s;
        for (int up = last; up > 0; --up)
            out += u"</ul></li>\r\n"_s;
    }
    return out + u"</ul>\r\n"_s;
}

QList<std::pair<QString, QString>> NavPlaces(const QList<NavEntry>& entries, const MailThreads& threads,
                                             const MailNavigation& nav, int entry, qsizetype threadFrom,
                                             qsizetype threadTo, bool threadIndex)
{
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
    // A mail alone in its thread has nothing to show there.
    const QString thread = threadTo - threadFrom > 1
                               ? u"<div class=\"diskussion\">\r\n<h2>Diskussion</h2>\r\n"_s
                                     + ThreadListHtml(entries, threads, threadFrom, threadTo, entry) + u"</div>\r\n"_s
                               : QString();
    return {
        {u"ARCMOX_NAVLINKS"_s, navLinks}, {u"ARCMOX_THREAD"_s, thread},         {u"ARCMOX_PREVDATE"_s, prevDate},
        {u"ARCMOX_NEXTDATE"_s, nextDate}, {u"ARCMOX_PREVTHREAD"_s, prevThread}, {u"ARCMOX_NEXTTHREAD"_s, nextThread},
        {u"ARCMOX_IDXBACK"_s, indexes},
    };
}

std::optional<QByteArray> FillNavPlaces(const QByteArray& page, const QList<std::pair<QString, QString>>& places)
{
    if (!page.contains("<!--ARCMOX_"))
        return std::nullopt;
    QByteArray out = page;
    bool changed = false;
    for (const auto& [name, html] : places) {
        const QByteArray open = openMark(name).toLatin1();
        const QByteArray close = closeMark(name).toLatin1();
        // Every place of that name: a design may show the links above and below the mail.
        for (qsizetype at = out.indexOf(open); at >= 0; at = out.indexOf(open, at)) {
            const qsizetype start = at + open.size();
            const qsizetype end = out.indexOf(close, start);
            if (end < 0)
                break;
            const QByteArray content = Cp1252::encodeHtml(html);
            if (out.sliced(start, end - start) != content) {
                out.replace(start, end - start, content);
                changed = true;
            }
            at = start + content.size() + close.size();
        }
    }
    if (!changed)
        return std::nullopt;
    return out;
}
