#include "search/searchfold.h"

#include "platform/text/htmltext.h"

#include <sqlite3.h>

#include <cstring>

using namespace Qt::StringLiterals;

namespace {

bool isAscii(const QString& s)
{
    for (QChar c : s)
        if (c.unicode() >= 0x80)
            return false;
    return true;
}

/** Lower case, umlauts spelled out or not, then the remaining accents dropped (NFD without marks). */
QString fold(const QString& text, bool spellUmlauts)
{
    if (isAscii(text))
        return text.toLower();
    const QString lower = text.normalized(QString::NormalizationForm_C).toLower();
    QString spelled;
    spelled.reserve(lower.size() + 8);
    for (QChar c : lower) {
        switch (c.unicode()) {
        case 0x00E4: spelled += spellUmlauts ? u"ae"_s : u"a"_s; break;
        case 0x00F6: spelled += spellUmlauts ? u"oe"_s : u"o"_s; break;
        case 0x00FC: spelled += spellUmlauts ? u"ue"_s : u"u"_s; break;
        case 0x00DF:
        case 0x1E9E: spelled += u"ss"_s; break;
        default: spelled += c;
        }
    }
    const QString decomposed = spelled.normalized(QString::NormalizationForm_D);
    QString out;
    out.reserve(decomposed.size());
    for (QChar c : decomposed)
        if (c.category() != QChar::Mark_NonSpacing)
            out += c;
    return out;
}

} // namespace

QString foldSearchText(const QString& text) { return fold(text, true); }

QString foldPlain(const QString& text) { return fold(text, false); }

QString htmlSearchText(const QString& html) { return HtmlText::toText(html); }

// The tokenizer: unicode61 (case folded, accents kept) underneath, our folding on its words.
namespace {

struct FoldTokenizer
{
    fts5_tokenizer parent{};
    Fts5Tokenizer* parentInstance = nullptr;
};

struct TokenCall
{
    void* ctx;
    int (*emit)(void*, int, const char*, int, int, int);
    bool query;
};

int emitFolded(void* p, int flags, const char* token, int size, int start, int end)
{
    auto* call = static_cast<TokenCall*>(p);
    bool ascii = true;
    for (int i = 0; i < size && ascii; ++i)
        ascii = (unsigned char)token[i] < 0x80;
    if (ascii)
        return call->emit(call->ctx, flags, token, size, start, end);
    const QString word = QString::fromUtf8(token, size);
    const QByteArray spelled = foldSearchText(word).toUtf8();
    int rc = call->emit(call->ctx, flags, spelled.constData(), int(spelled.size()), start, end);
    if (rc != SQLITE_OK || call->query)
        return rc;
    const QByteArray plain = foldPlain(word).toUtf8();
    if (plain != spelled)
        rc = call->emit(call->ctx, flags | FTS5_TOKEN_COLOCATED, plain.constData(), int(plain.size()), start, end);
    return rc;
}

int foldCreate(void* api, const char**, int, Fts5Tokenizer** out)
{
    auto* fts = static_cast<fts5_api*>(api);
    void* userData = nullptr;
    fts5_tokenizer parent{};
    int rc = fts->xFindTokenizer(fts, "unicode61", &userData, &parent);
    if (rc != SQLITE_OK)
        return rc;
    auto* t = new FoldTokenizer;
    t->parent = parent;
    // Accents stay for our folding to see; unicode61 folds the case.
    const char* args[] = {"remove_diacritics", "0"};
    rc = parent.xCreate(userData, args, 2, &t->parentInstance);
    if (rc != SQLITE_OK) {
        delete t;
        return rc;
    }
    *out = reinterpret_cast<Fts5Tokenizer*>(t);
    return SQLITE_OK;
}

void foldDelete(Fts5Tokenizer* p)
{
    auto* t = reinterpret_cast<FoldTokenizer*>(p);
    t->parent.xDelete(t->parentInstance);
    delete t;
}

int foldTokenize(Fts5Tokenizer* p, void* ctx, int flags, const char* text, int size,
                 int (*emit)(void*, int, const char*, int, int, int))
{
    auto* t = reinterpret_cast<FoldTokenizer*>(p);
    TokenCall call{ctx, emit, (flags & FTS5_TOKENIZE_QUERY) != 0};
    return t->parent.xTokenize(t->parentInstance, &call, flags, text, size, emitFolded);
}

fts5_api* ftsApi(sqlite3* db)
{
    fts5_api* api = nullptr;
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT fts5(?1)", -1, &stmt, nullptr) != SQLITE_OK)
        return nullptr;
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
    return api->xCreateTokenizer(api, "moxfold", api, &tokenizer, nullptr) == SQLITE_OK;
}
