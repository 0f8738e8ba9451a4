#include "dvhost/arcrecord.h"
#include "dvhost/dvarchive.h"
#include "dvhost/indexrecord.h"

#include <cstring>

std::optional<quint64> DvItems::RecordDigest(int i) const
{
    if (i < 0 || i >= m_pos.size() || m_pos[i] <= 0)
        return std::nullopt;
    const qsizetype at = qsizetype(m_pos[i] - 1) * ArcRecord::Size;
    if (at + ArcRecord::Size > m_raw.size())
        return std::nullopt;
    const char* const rec = m_raw.constData() + at;
    // As Index decides: strings the index could not hold come from the data file.
    const quint16 inexact = IndexView(rec).inexactMask();
    if ((inexact & ~((1u << ArcTag::AttachNames) | (1u << ArcTag::FirstTo))) != 0)
        return std::nullopt;
    // A word at a time: a listing of 100,000 entries is digested in a few milliseconds.
    quint64 h = 0x243F6A8885A308D3ULL;
    qsizetype k = 0;
    for (; k + 8 <= ArcRecord::Size; k += 8) {
        quint64 w = 0;
        std::memcpy(&w, rec + k, 8);
        h = (h ^ w) * 0x9E3779B97F4A7C15ULL;
        h ^= h >> 29;
    }
    for (; k < ArcRecord::Size; ++k)
        h = (h ^ quint8(rec[k])) * 0x100000001B3ULL;
    return h ^ (h >> 32);
}
