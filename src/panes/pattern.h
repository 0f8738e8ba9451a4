#pragma once

#include <QString>
#include <QStringView>

// The selection patterns of the panes: "*" any run (also empty), "?" any one character,
// "#" any one digit, "[a-c]", "[xyz]" one listed character, "[!x]" one character not listed;
// everything else stands for itself. An opening bracket without its closing one stands for
// itself, so a mistyped pattern selects by its letters and never stops a caller.

/** True when the whole of text matches pattern. */
bool MatchLikePattern(QStringView text, QStringView pattern);

/** 1-based start of the first match of pattern inside text, 0 for none; mode 1 ignores case. */
qsizetype FindPatternPosition(const QString& text, const QString& pattern, int mode);

/** The largest k such that text from k on contains a match of pattern; 0 for none; mode 1 ignores case. */
qsizetype FindLastPatternPosition(const QString& text, const QString& pattern, int mode);
