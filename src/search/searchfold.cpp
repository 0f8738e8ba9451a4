/*
 * Gives the search its folded text forms and teaches SQLite's FTS5 to split and fold words by the
 * same rule. registerSearchTokenizer fetches the FTS5 interface and hands it the callbacks; FTS5
 * then runs foldTokenize on indexed texts and queries alike, which reports each word in UTF-8 with
 * its byte range in the source. Stored words keep the form they had when written, so a change to
 * the rule needs an index built anew.
 */
#include "search/searchfold.h"

#include "platform/text/htmltext.h"
#include "platform/text/textwords.h"

#include <sqlite3.h>

#include <string>

QString foldSearchText(const QString& text) { return TextWords::foldText(text); }

QString foldPlain(const QString& text) { return TextWords::foldText(text, true); }

QString htmlSearchText(const QString& html) { return HtmlText::toText(html); }

// The tokenizer: the words of TextWords, so the index and every query split and fold alike.
namespace {

using Emit = int (*)(void*, int, const char*, int, int, int);

/** Positions of a UTF-16 text as byte offsets of its UTF-8 form, asked in rising order. */
class ByteOffsets
{
public:
    explicit ByteOffsets(QStringView text, int size)
        : m_text(text)
        , m_size(size)
    {}
    int at(qsizetype pos)
    {
        // Counts on from the last position, so a whole text is walked once; an earlier position
        // asked later would get the later count.
        for (; m_pos < pos && m_pos < m_text.size(); ++m_pos) {
            // The halves of a surrogate pair count 3 and 1, together the 4 bytes of their UTF-8
            // form. "aü€" comes to 1 + 2 + 3 = 6.
            const char16_t u = m_text[m_pos].unicode();
            m_bytes += u < 0x80 ? 1 : u < 0x800 ? 2 : QChar::isLowSurrogate(u) ? 1 : 3;
        }
        // Broken UTF-8 decodes to U+FFFD, counted as 3 bytes even where the source had one; the
        // cap keeps offsets inside the text.
        return std::min(m_bytes, m_size);
    }

private:
    QStringView m_text;
    int m_size;
    qsizetype m_pos = 0;
    int m_bytes = 0;
};

/** word as UTF-8 into out, which keeps its room from word to word. */
void toUtf8(QStringView word, std::string& out)
{
    out.clear();
    for (qsizetype i = 0; i < word.size(); ++i) {
        char32_t c = word[i].unicode();
        // A pair becomes one code point and the index steps over its second half.
        if (QChar::isHighSurrogate(c) && i + 1 < word.size() && word[i + 1].isLowSurrogate())
            c = QChar::surrogateToUcs4(char16_t(c), word[++i].unicode());
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            // For ü, U+00FC, this gives 0xC3 and then 0xBC.
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | (c >> 18));
            out += char(0x80 | ((c >> 12) & 0x3F));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
}

// The short way for pure ASCII, where a byte is a character and offsets need no conversion. It
// must split and fold as TextWords does: a query may come this way while the text it should find,
// holding an umlaut, went the other. "Re: A4" gives "re" at 0 to 2 and "a4" at 4 to 6.
int tokenizeAscii(void* ctx, const char* text, int size, Emit emit)
{
    std::string word;
    for (int i = 0; i < size;) {
        auto alnum = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); };
        while (i < size && !alnum(text[i]))
            ++i;
        const int from = i;
        word.clear();
        for (; i < size && alnum(text[i]); ++i)
            word += text[i] >= 'A' && text[i] <= 'Z' ? char(text[i] + 32) : text[i];
        // No word is left when only separators remained. A code other than SQLITE_OK from emit
        // ends the run and goes back to FTS5.
        if (i > from)
            if (const int rc = emit(ctx, 0, word.data(), int(word.size()), from, i); rc != SQLITE_OK)
                return rc;
    }
    return SQLITE_OK;
}

int foldCreate(void*, const char**, int, Fts5Tokenizer** out)
{
    // No state: the rule is the same for every table.
    static char instance;
    *out = reinterpret_cast<Fts5Tokenizer*>(&instance);
    return SQLITE_OK;
}

// Nothing to free: the instance is static and shared by the tables.
void foldDelete(Fts5Tokenizer*) {}

int foldTokenize(Fts5Tokenizer*, void* ctx, int flags, const char* text, int size, Emit emit)
{
    const bool query = (flags & FTS5_TOKENIZE_QUERY) != 0;
    bool ascii = true;
    // A single byte from 0x80 up sends the whole text through the decoding path.
    for (int i = 0; i < size && ascii; ++i)
        ascii = (unsigned char)text[i] < 0x80;
    if (ascii)
        return tokenizeAscii(ctx, text, size, emit);
    const QString s = QString::fromUtf8(text, size);
    ByteOffsets bytes(s, size);
    TextWords::Reader r(s);
    std::string word;
    while (r.next()) {
        const int from = bytes.at(r.from());
        const int to = bytes.at(r.to());
        toUtf8(r.word(), word);
        if (const int rc = emit(ctx, 0, word.data(), int(word.size()), from, to); rc != SQLITE_OK)
            return rc;
        // A query asks for the first form only: "Müller" looks for "mueller", while a typed
        // "muller" meets the second form stored below.
        if (query || r.plain().isEmpty())
            continue;
        toUtf8(r.plain(), word);
        // Colocated puts the second form at the position of the first, so a phrase matches with
        // either and the words after it keep their places.
        if (const int rc = emit(ctx, FTS5_TOKEN_COLOCATED, word.data(), int(word.size()), from, to); rc != SQLITE_OK)
            return rc;
    }
    return SQLITE_OK;
}

fts5_api* ftsApi(sqlite3* db)
{
    fts5_api* api = nullptr;
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT fts5(?1)", -1, &stmt, nullptr) != SQLITE_OK)
        return nullptr;
    // FTS5 hands out its interface by writing through this pointer while the statement steps. The
    // type string must be exactly this one, or SQLite passes no pointer on and api stays null.
    sqlite3_bind_pointer(stmt, 1, &api, "fts5_api_ptr", nullptr);
    sqlite3_step(stmt);
    sqlite3_finalize(stmt);
    return api;
}

} // namespace

bool registerSearchTokenizer(sqlite3* db)
{
    fts5_api* api = ftsApi(db);
    if (!api)
        return false;
    static fts5_tokenizer tokenizer{foldCreate, foldDelete, foldTokenize};
    // The name is written into the schema of the words table, and connect looks for it there: all
    // these must agree. A connection needs this registration before it uses that table.
    return api->xCreateTokenizer(api, "moxfold", nullptr, &tokenizer, nullptr) == SQLITE_OK;
}
