/*
 * Turns a selection pattern into a list of tokens and tests text against it, as a whole or to find
 * where a match starts. tokenize reads the pattern once; matchTokens then walks text and tokens
 * together and goes back only to the latest star. The two position searches add stars around or
 * behind the pattern, so the same whole-text matcher tells whether a rest of the text contains a
 * match or begins with one.
 */
#include "panes/pattern.h"

#include <optional>
#include <vector>

namespace {

/** One pattern element: a star, or a test for one character. */
struct Token
{
    enum Kind
    {
        Star,
        Any,
        Digit,
        Literal,
        Set,
    } kind = Literal;
    QChar ch;
    bool negated = false;
    std::vector<std::pair<char16_t, char16_t>> ranges; ///< of a set, inclusive

    bool accepts(QChar c) const
    {
        switch (kind) {
        case Any: return true;
        case Digit: return c >= u'0' && c <= u'9';
        case Literal: return c == ch;
        case Set: {
            bool in = false;
            for (const auto& [lo, hi] : ranges)
                if (c.unicode() >= lo && c.unicode() <= hi) {
                    in = true;
                    break;
                }
            // An empty set has no ranges, so "[]" accepts no character and "[!]" accepts any one.
            return in != negated;
        }
        case Star: break;
        }
        return false;
    }
};

/** A set from after "[" up to its "]"; nullopt when the bracket is never closed. */
std::optional<Token> parseSet(QStringView p, qsizetype& i)
{
    // On failure i stays on the bracket, so tokenize can take it as a letter and read on right
    // behind it.
    const qsizetype close = p.indexOf(u']', i + 1);
    if (close < 0)
        return std::nullopt;
    Token t;
    t.kind = Token::Set;
    qsizetype j = i + 1;
    if (j < close && p[j] == u'!') {
        t.negated = true;
        ++j;
    }
    while (j < close) {
        char16_t lo = p[j].unicode();
        char16_t hi = lo;
        // A hyphen makes a range only with a character after it inside the set: "[a-]" lists "a"
        // and "-", while "[c-a]" is turned round to mean a to c.
        if (j + 2 < close && p[j + 1] == u'-') {
            hi = p[j + 2].unicode();
            if (hi < lo)
                std::swap(lo, hi);
            j += 3;
        } else {
            ++j;
        }
        t.ranges.emplace_back(lo, hi);
    }
    i = close;
    return t;
}

std::vector<Token> tokenize(QStringView p)
{
    std::vector<Token> out;
    for (qsizetype i = 0; i < p.size(); ++i) {
        Token t;
        switch (p[i].unicode()) {
        case u'*':
            if (!out.empty() && out.back().kind == Token::Star)
                continue;
            t.kind = Token::Star;
            break;
        case u'?': t.kind = Token::Any; break;
        case u'#': t.kind = Token::Digit; break;
        case u'[':
            if (auto set = parseSet(p, i)) {
                t = std::move(*set);
                break;
            }
            t.ch = p[i];
            break;
        default: t.ch = p[i]; break;
        }
        out.push_back(std::move(t));
    }
    return out;
}

/** Whole match with single-character tokens and stars: linear backtracking to the last star. */
bool matchTokens(QStringView text, const std::vector<Token>& tokens)
{
    size_t t = 0;
    qsizetype s = 0;
    std::optional<size_t> star;
    qsizetype starText = 0;
    while (s < text.size()) {
        if (t < tokens.size() && tokens[t].kind == Token::Star) {
            star = t++;
            starText = s;
        } else if (t < tokens.size() && tokens[t].accepts(text[s])) {
            ++t;
            ++s;
        } else if (star) {
            // The last star takes one more character and the tokens behind it start afresh. With
            // "*ab" on "aab", "a" fits at 0 but "b" fails at 1, so the try restarts at 1 and
            // succeeds.
            t = *star + 1;
            s = ++starText;
        } else {
            return false;
        }
    }
    // Stars left over match the empty rest; any other token left over means the text was too
    // short.
    while (t < tokens.size() && tokens[t].kind == Token::Star)
        ++t;
    return t == tokens.size();
}

/** Does the text from position k (1-based) on match the tokens? */
bool restMatches(const QString& text, qsizetype k, const std::vector<Token>& tokens)
{
    return matchTokens(QStringView(text).mid(k - 1), tokens);
}

} // namespace

bool MatchLikePattern(QStringView text, QStringView pattern) { return matchTokens(text, tokenize(pattern)); }

qsizetype FindLastPatternPosition(const QString& text, const QString& pattern, int mode)
{
    if (pattern.isEmpty() || text.isEmpty())
        return 0;
    const QString t = mode == 1 ? text.toLower() : text;
    const QString p = mode == 1 ? pattern.toLower() : pattern;
    const auto tokens = tokenize(QString(QChar(u'*') + p + QChar(u'*')));
    // A rest that contains a match keeps containing it as it grows to the left, so the
    // positions that match form a prefix and the search may halve.
    qsizetype lo = 1, hi = t.size(), found = 0;
    // For "bc" in "abcabc" the search tries 3, 5 and 6: the rests "cabc" and "bc" contain it, "c"
    // does not, so 5 is returned.
    while (lo <= hi) {
        const qsizetype mid = (lo + hi) / 2;
        if (restMatches(t, mid, tokens)) {
            found = mid;
            lo = mid + 1;
        } else {
            hi = mid - 1;
        }
    }
    return found;
}

qsizetype FindPatternPosition(const QString& text, const QString& pattern, int mode)
{
    if (pattern.isEmpty())
        return 0;
    const QString t = mode == 1 ? text.toLower() : text;
    const QString p = mode == 1 ? pattern.toLower() : pattern;
    // Mode 0 is enough, since mode 1 has already put both strings in lower case. A result of 0
    // skips the loop and is returned as it is.
    const qsizetype last = FindLastPatternPosition(t, p, 0);
    const auto tokens = tokenize(QString(p + QChar(u'*')));
    for (qsizetype k = 1; k < last; ++k)
        if (restMatches(t, k, tokens))
            return k;
    // The search found no match in a later rest, so one must start at last itself and needs no
    // test.
    return last;
}
