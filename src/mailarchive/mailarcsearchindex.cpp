#include "mailarchive/mailarcsearchindex.h"

#include "common/pathtext.h"
#include "platform/text/textwords.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

using namespace Qt::StringLiterals;

namespace {

// In code points, as the page counts them.
constexpr qsizetype MinWord = 2;
constexpr qsizetype MaxWord = 40;
// The rule the words were folded by: an index of another is not taken over.
constexpr int FoldRule = 2;

/** A string for the script: quoted, ASCII only, nothing a parser could read as the string's end. */
void appendJsString(QByteArray& out, QStringView text)
{
    out += '"';
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == u'"' || u == u'\\') {
            out += '\\';
            out += char(u);
        } else if (u >= 0x20 && u < 0x7F) {
            out += char(u);
        } else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", unsigned(u));
            out += buf;
        }
    }
    out += '"';
}

/** A word's hash and equality for a set of words asked by views into the text read. */
struct ViewHash
{
    using is_transparent = void;
    size_t operator()(QStringView s) const noexcept { return qHash(s); }
};
struct ViewEqual
{
    using is_transparent = void;
    bool operator()(QStringView a, QStringView b) const noexcept { return a == b; }
};

} // namespace

QString SearchFold(QStringView word) { return TextWords::fold(word); }

QStringList SearchWords(QStringView text)
{
    QStringList words;
    // Looked up as the reader hands it: only a word not seen before is copied.
    std::unordered_set<QString, ViewHash, ViewEqual> seen;
    auto add = [&](QStringView folded) {
        if (folded.isEmpty() || TextWords::codePoints(folded) < MinWord)
            return;
        const QStringView w = TextWords::firstCodePoints(folded, MaxWord);
        if (seen.find(w) == seen.end())
            words << *seen.insert(w.toString()).first;
    };
    TextWords::Reader r(text);
    while (r.next()) {
        add(r.word());
        // "muller" finds "Müller" on the page too: the page folds a query to the first form only.
        add(r.plain());
    }
    return words;
}

QStringList JoinSearchWords(QStringList head, const QStringList& tail)
{
    if (head.isEmpty())
        return tail;
    const QSet<QString> seen(head.cbegin(), head.cend());
    head.reserve(head.size() + tail.size());
    for (const QString& w : tail)
        if (!seen.contains(w))
            head << w;
    return head;
}

void SearchIndexBuilder::add(SearchMail mail)
{
    m_mails.push_back(std::move(mail));
    m_settled = false;
}

const std::vector<SearchMail>& SearchIndexBuilder::mails()
{
    settle();
    return m_mails;
}

void SearchIndexBuilder::settle()
{
    if (m_settled)
        return;
    // Newest first, as a reader expects results; equal dates by their link, so a run gives the same file.
    std::stable_sort(m_mails.begin(), m_mails.end(), [](const SearchMail& a, const SearchMail& b) {
        if (a.date != b.date)
            return a.date > b.date;
        return std::tie(a.folder, a.page) < std::tie(b.folder, b.page);
    });
    // Each word's list gathered by its hash, then the words sorted once, not a walk down the
    // sorted map, string compare by string compare, for every word of every mail.
    std::unordered_map<QString, std::vector<int>, ViewHash, ViewEqual> lists;
    for (int id = 0; id < int(m_mails.size()); ++id)
        for (const QString& w : m_mails[size_t(id)].words) {
            std::vector<int>& list = lists[w];
            if (list.empty() || list.back() != id)
                list.push_back(id);
        }
    std::vector<std::pair<QString, std::vector<int>>> sorted(std::make_move_iterator(lists.begin()),
                                                             std::make_move_iterator(lists.end()));
    std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    m_words.clear();
    for (auto& [word, ids] : sorted)
        m_words.emplace_hint(m_words.end(), std::move(word), std::move(ids));
    m_settled = true;
}

std::optional<QHash<QString, SearchMail>> SearchIndexBuilder::readScript(QByteArrayView script)
{
    static constexpr QByteArrayView head = "window.moxSuchindex=";
    if (!script.startsWith(head) || !script.endsWith(";\n"))
        return std::nullopt;
    QJsonParseError error;
    const QJsonDocument doc =
        QJsonDocument::fromJson(script.sliced(head.size(), script.size() - head.size() - 2).toByteArray(), &error);
    const QJsonObject o = doc.object();
    // An index whose words another rule folded is read anew, not taken over.
    if (error.error != QJsonParseError::NoError || o.value(u"v"_s).toInt() != 1 || o.value(u"f"_s).toInt() != FoldRule)
        return std::nullopt;
    const QJsonArray folders = o.value(u"o"_s).toArray();
    const QJsonArray rows = o.value(u"m"_s).toArray();
    const QString w = o.value(u"w"_s).toString(), p = o.value(u"p"_s).toString();
    const QStringList words = w.isEmpty() ? QStringList() : w.split(u' ');
    const QStringList lists = p.isEmpty() ? QStringList() : p.split(u' ');
    if (words.size() != lists.size())
        return std::nullopt;
    std::vector<SearchMail> mails;
    mails.reserve(size_t(rows.size()));
    for (const QJsonValue& v : rows) {
        const QJsonArray r = v.toArray();
        const int folder = r.at(3).toInt(-1);
        if (r.size() != 6 || folder < 0 || folder >= folders.size())
            return std::nullopt;
        SearchMail m;
        m.subject = r.at(0).toString();
        m.sender = r.at(1).toString();
        m.folder = folders.at(folder).toString();
        m.page = r.at(4).toString();
        if (r.at(5).isDouble())
            m.date = QDateTime::fromSecsSinceEpoch(qint64(r.at(5).toDouble()));
        mails.push_back(std::move(m));
    }
    for (qsizetype k = 0; k < words.size(); ++k) {
        // Only what this builder makes of a text: a word that is not one spoils the whole file.
        const QString& word = words[k];
        if (!TextWords::isWord(word))
            return std::nullopt;
        for (const int id : decodePostings(lists[k])) {
            if (id >= int(mails.size()))
                return std::nullopt;
            mails[size_t(id)].words << word;
        }
    }
    QHash<QString, SearchMail> out;
    for (SearchMail& m : mails)
        out.insert(m.folder + m.page, std::move(m));
    return out;
}

QString SearchIndexBuilder::encodePostings(const std::vector<int>& ascending)
{
    QString out;
    int last = -1;
    for (const int id : ascending) {
        // The gap less one: mails in a row cost one letter each.
        unsigned v = unsigned(id - last - 1);
        last = id;
        char digits[8];
        int k = 0;
        digits[k++] = char('a' + v % 26);
        for (v /= 26; v > 0; v /= 26)
            digits[k++] = char('A' + v % 26);
        while (k > 0)
            out += QLatin1Char(digits[--k]);
    }
    return out;
}

std::vector<int> SearchIndexBuilder::decodePostings(QStringView coded)
{
    std::vector<int> ids;
    int last = -1;
    unsigned v = 0;
    for (const QChar c : coded) {
        const char16_t u = c.unicode();
        if (u >= u'A' && u <= u'Z') {
            v = v * 26 + unsigned(u - u'A');
        } else if (u >= u'a' && u <= u'z') {
            last += int(v * 26 + unsigned(u - u'a')) + 1;
            ids.push_back(last);
            v = 0;
        }
    }
    return ids;
}

QByteArray SearchIndexBuilder::script()
{
    settle();
    QStringList folders;
    QHash<QString, int> folderIds;
    for (const SearchMail& m : m_mails)
        if (!folderIds.contains(m.folder)) {
            folderIds.insert(m.folder, int(folders.size()));
            folders << m.folder;
        }
    QByteArray out = "window.moxSuchindex={\"v\":1,\"f\":" + QByteArray::number(FoldRule) + ",\"o\":[";
    for (qsizetype i = 0; i < folders.size(); ++i) {
        if (i)
            out += ',';
        appendJsString(out, folders[i]);
    }
    out += "],\n\"m\":[";
    for (size_t i = 0; i < m_mails.size(); ++i) {
        const SearchMail& m = m_mails[i];
        out += i ? ",\n[" : "[";
        appendJsString(out, m.subject);
        out += ',';
        appendJsString(out, m.sender);
        out += ',';
        appendJsString(out, FormatDateText(m.date));
        out += ',' + QByteArray::number(folderIds.value(m.folder)) + ',';
        appendJsString(out, m.page);
        // The date again as a number: an update takes the row over without reading the page.
        out += ',' + (m.date.isValid() ? QByteArray::number(m.date.toSecsSinceEpoch()) : QByteArray("null")) + ']';
    }
    // Words and their lists side by side, blank-separated: neither holds a blank.
    QString words, postings;
    for (const auto& [word, ids] : m_words) {
        if (!words.isEmpty()) {
            words += u' ';
            postings += u' ';
        }
        words += word;
        postings += encodePostings(ids);
    }
    out += "],\n\"w\":";
    appendJsString(out, words);
    out += ",\n\"p\":";
    appendJsString(out, postings);
    out += "};\n";
    return out;
}

QList<int> SearchIndexBuilder::find(QStringView query)
{
    settle();
    QStringList terms;
    // A one-letter word of a query is a beginning like any other.
    for (const QString& w : TextWords::words(query))
        terms << TextWords::firstCodePoints(w, MaxWord).toString();
    if (terms.isEmpty())
        return {};
    std::vector<int> hits(m_mails.size(), 0);
    for (int t = 0; t < int(terms.size()); ++t) {
        for (auto it = m_words.lower_bound(terms[t]); it != m_words.end() && it->first.startsWith(terms[t]); ++it)
            for (const int id : it->second)
                if (hits[size_t(id)] == t)
                    hits[size_t(id)] = t + 1;
    }
    QList<int> found;
    for (int id = 0; id < int(hits.size()); ++id)
        if (hits[size_t(id)] == int(terms.size()))
            found << id;
    return found;
}
