#pragma once

#include <QString>
#include <QStringView>

/**
 * @brief File-name matching as the Windows directory search does it: case-blind,
 * "*" any run, "?" one character, "*.*" every name, and a trailing ".*" that also
 * matches a name without extension ("X.*" matches "X").
 */
class WinWildcard
{
public:
    enum Option
    {
        NoOptions = 0,
        ShortNameExtensions = 1
    };

    /**
     * With ShortNameExtensions a three-character extension in the pattern also matches
     * longer extensions that start with it ("*.htm" matches "a.html"), as the 8.3 short
     * names of the original file system let it.
     */
    explicit WinWildcard(QString pattern, int options = NoOptions);

    bool matches(QStringView name) const;

    static bool match(QStringView pattern, QStringView name, int options = NoOptions);
    static bool hasWildcards(QStringView text);

private:
    QString m_pattern;
    QString m_withoutExtension;
    bool m_all = false;
    bool m_shortExt = false;
};
