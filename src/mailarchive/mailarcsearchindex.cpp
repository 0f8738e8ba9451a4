#include "mailarchive/mailarcsearchindex.h"

#include "common/pathtext.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

constexpr qsizetype MinWord = 2;
constexpr qsizetype MaxWord = 40;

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

} // namespace

QString SearchFold(QStringView word)
{
    if (std::all_of(word.begin(), word.end(), [](QChar c) { return c.unicode() < 0x80; })) {
        // Most words of a mail: lower case and the pairs in one pass, as the three replaces below give
        // (each pair ends in an "e" that only one letter can precede).
        QString out;
        out.reserve(word.size());
        for (qsizetype i = 0; i < word.size(); ++i) {
            char16_t c = word[i].unicode();
            if (c >= u'A' && c <= u'Z')
                c = char16_t(c + 32);
            out += QChar(c);
            if ((c == u'a' || c == u'o' || c == u'u') && i + 1 < word.size()
                && (word[i + 1] == u'e' || word[i + 1] == u'E'))
                ++i;
        }
        return out;
    }
    const QString nfd = word.toString().toLower().normalized(QString::NormalizationForm_D);
    QString out;
    out.reserve(nfd.size());
    for (const QChar c : nfd) {
        // The combining marks the script strips with /[\u0300-\u036f]/: exactly these, so both agree.
        if (c.unicode() >= 0x300 && c.unicode() <= 0x36F)
            continue;
        if (c == u'ß')
            out += u"ss"_s;
        else
            out += c;
    }
    out.replace(u"ae"_s, u"a"_s);
    out.replace(u"oe"_s, u"o"_s);
    out.replace(u"ue"_s, u"u"_s);
    return out;
}

QStringList SearchWords(QStringView text)
{
    QStringList words;
    QSet<QString> seen;
    QSet<QStringView> raw; // a word a mail repeats is folded once
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n) {
        while (i < n && !text[i].isLetterOrNumber())
            ++i;
        const qsizetype from = i;
        while (i < n && text[i].isLetterOrNumber())
            ++i;
        if (i == from)
            break;
        const QStringView token = text.sliced(from, i - from);
        if (raw.contains(token))
            continue;
        raw.insert(token);
        QString w = SearchFold(token);
        if (w.size() < MinWord)
            continue;
        w.truncate(MaxWord);
        if (!seen.contains(w)) {
            seen.insert(w);
            words << std::move(w);
        }
    }
    return words;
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
    m_words.clear();
    for (int id = 0; id < int(m_mails.size()); ++id)
        for (const QString& w : m_mails[size_t(id)].words) {
            std::vector<int>& list = m_words[w];
            if (list.empty() || list.back() != id)
                list.push_back(id);
        }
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
    if (error.error != QJsonParseError::NoError || o.value(u"v"_s).toInt() != 1)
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
        if (word.isEmpty() || !std::all_of(word.begin(), word.end(), [](QChar c) { return c.isLetterOrNumber(); }))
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
    QByteArray out = "window.moxSuchindex={\"v\":1,\"o\":[";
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
    qsizetype i = 0;
    while (i < query.size()) {
        while (i < query.size() && !query[i].isLetterOrNumber())
            ++i;
        const qsizetype from = i;
        while (i < query.size() && query[i].isLetterOrNumber())
            ++i;
        if (i > from) {
            // A one-letter word of a query is a beginning like any other.
            QString w = SearchFold(query.sliced(from, i - from)).left(MaxWord);
            if (!w.isEmpty())
                terms << w;
        }
    }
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
