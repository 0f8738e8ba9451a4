#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <map>
#include <optional>
#include <vector>

// The search index of an exported mail archive: the words of every mail, folded by the house's one
// rule (TextWords) so that a reader finds "Müller" by "müller", "mueller" or "muller", with for each
// mail the row a result shows. It is written as a script that only assigns data, so that the search
// page can load it from disk (file://), where a browser lets no page fetch a file.

/** A word as the index and the search page compare it: TextWords::fold (the page's script folds alike). */
QString SearchFold(QStringView word);

/**
 * The folded words of a text, each once, in the order they first appear, each followed by its second
 * form where it has one: words of TextWords, of at least two code points and at most 40 (a longer one
 * is cut there); a one-letter query still finds the longer words it begins.
 */
QStringList SearchWords(QStringView text);

/**
 * SearchWords of two texts joined by a blank, from the words of each: head's, then those of tail (its
 * SearchWords) head does not have. A blank ends every word and piece of the rule, so this is the same
 * list as the words of the joined text.
 */
QStringList JoinSearchWords(QStringList head, const QStringList& tail);

/** What a result row shows of a mail, and where its page lies below the archive's top folder. */
struct SearchMail
{
    QString subject;
    QString sender;
    QDateTime date;
    QString folder;    ///< the page's folder below the top, as a link segment path ending in "/", or empty
    QString page;      ///< the entry page's link segment
    QStringList words; ///< SearchWords of subject, sender and text
};

/**
 * @brief Builds the compact index: the mails newest first, each row once (the folders as a table of
 * their own), the words sorted, each with the list of its mails as ascending numbers coded as gaps
 * in a base-26 varint text ("a"…"z" end a number, "A"…"Z" carry its higher digits).
 */
class SearchIndexBuilder
{
public:
    void add(SearchMail mail);
    /** The rows in index order (newest first); valid after script() or find(). */
    const std::vector<SearchMail>& mails();
    /** `window.moxSuchindex = {…};`, ASCII only (other characters as \u escapes): no page encoding matters. */
    QByteArray script();
    /**
     * The mails (index positions) a query finds as the search page finds them: every word of the
     * query must begin a word of the mail; nothing for a query without words.
     */
    QList<int> find(QStringView query);

    /**
     * The mails of a script this builder wrote, by their link (folder and page), their words as
     * they were indexed; none when it is not such a script (another version, damaged, foreign).
     */
    static std::optional<QHash<QString, SearchMail>> readScript(QByteArrayView script);

    /** A gap list as the index codes it, and back. */
    static QString encodePostings(const std::vector<int>& ascending);
    static std::vector<int> decodePostings(QStringView coded);

private:
    void settle();
    std::vector<SearchMail> m_mails;
    std::map<QString, std::vector<int>> m_words; ///< sorted by UTF-16 code units, as the script compares
    bool m_settled = false;
};
