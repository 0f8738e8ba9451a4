#pragma once

#include <QHashFunctions>
#include <QString>
#include <QStringView>

#include <optional>

/**
 * @brief A path in the archive tree as the store compares it: put in its normal form once, where it
 * comes in (a record, a key, a caller), then compared, hashed and looked up by its case-folded key,
 * for the tree's names match without regard to case.
 *
 * The normal form: "\" counts as "/" (records and keys are written on both kinds of system), and no
 * "/" ends a path but "/" itself. Nothing more is taken out as text: a link before a ".." leads
 * elsewhere than the text says, so lexical() is for matches that may reach too far but must never
 * miss. Nothing is resolved either (RealPath resolves). text() keeps the letters' case, key() folds
 * it; equality and the hash go by key().
 */
class TreePath
{
public:
    /** Which characters end a name where text only is trimmed (withoutTrailingSlashes). */
    enum Separators
    {
        Slash,           ///< a path for the kernel: "\" is a letter of a name
        SlashOrBackslash ///< a path written on either kind of system
    };

    TreePath() = default;
    explicit TreePath(const QString& path);
    /**
     * The path with "//", "." and ".." also taken out as text, as QDir::cleanPath takes them: every
     * spelling of a file the text may name matches, and some the kernel would keep apart.
     */
    static TreePath lexical(const QString& path);
    /** text() of TreePath(path), without the key: for a long path only walked name by name. */
    static QString normalText(const QString& path);
    /** path without the separators that end it, "/" itself kept. Text only: the rest stays as written. */
    static QString withoutTrailingSlashes(QString path, Separators separators = Slash);
    /** True when text, as a TreePath, starts at "/". */
    static bool isAbsolute(QStringView text) { return text.startsWith(u'/') || text.startsWith(u'\\'); }

    const QString& text() const { return m_text; }
    /** The comparison key: text() case folded (as long as text(), letter by letter). */
    const QString& key() const { return m_key; }
    bool isEmpty() const { return m_text.isEmpty(); }
    bool isAbsolute() const { return m_text.startsWith(u'/'); }
    bool isRoot() const { return m_text == u"/"; }

    /** True when this continues base after a separator with at least one name. */
    bool isBelow(const TreePath& base) const;
    /** base itself, or below it. */
    bool isWithin(const TreePath& base) const { return *this == base || isBelow(base); }
    /** True when this names an entry directly in folder (below it, one name deeper). */
    bool isIn(const TreePath& folder) const;
    /** The names below base as this path writes them ("" for base itself); nullopt when not within. */
    std::optional<QString> relativeTo(const TreePath& base) const;

    friend bool operator==(const TreePath& a, const TreePath& b) { return a.m_key == b.m_key; }
    friend bool operator!=(const TreePath& a, const TreePath& b) { return !(a == b); }
    friend bool operator<(const TreePath& a, const TreePath& b) { return a.m_key < b.m_key; }
    friend size_t qHash(const TreePath& p, size_t seed = 0) noexcept { return qHash(p.m_key, seed); }

private:
    /** Where the names below this path start in a path below it. */
    qsizetype belowAt() const { return isRoot() ? 1 : m_key.size() + 1; }

    QString m_text, m_key;
};
