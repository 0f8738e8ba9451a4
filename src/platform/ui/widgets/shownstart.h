#pragma once
// What a one-line field that shows the start of its text is handed of a text of any length.

#include <QString>

/**
 * The start of text, more than any screen shows: a path tens of thousands of characters long (an
 * archive nested thousands deep) is not laid out in full each time a walk shows it.
 */
inline QString ShownStart(const QString& text)
{
    constexpr qsizetype kShown = 512;
    return text.size() > kShown ? text.first(kShown) : text;
}
