#include "mailarchive/mailarcwritten.h"

#include <QDir>

namespace {

// Past this the pages of a huge run are read back as before, rather than all held in memory.
constexpr qint64 kBudget = qint64(256) << 20;

qint64 costOf(const MailArcWritten::Entry& e)
{
    qint64 cost = e.descriptor.size() + e.page.size() + e.body.size();
    if (e.textWords) {
        cost += e.textWords->bytes.size();
        for (const QString& w : e.textWords->words)
            cost += 16 + w.size() * qint64(sizeof(QChar));
    }
    return cost;
}

qint64 floorSecs(qint64 ns) { return ns >= 0 ? ns / 1000000000 : -((-ns + 999999999) / 1000000000); }

} // namespace

QString MailArcWritten::keyOf(const QString& path) { return QDir::cleanPath(path); }

void MailArcWritten::add(const QString& pagePath, Entry entry)
{
    const qint64 cost = costOf(entry);
    std::lock_guard lock(m_mutex);
    const QString key = keyOf(pagePath);
    if (auto it = m_entries.find(key); it != m_entries.end()) {
        m_bytes -= costOf(*it);
        m_entries.erase(it);
    }
    if (m_bytes + cost > kBudget)
        return;
    m_bytes += cost;
    m_entries.insert(key, std::move(entry));
}

std::optional<MailArcWritten::Entry> MailArcWritten::find(const QString& pagePath) const
{
    std::lock_guard lock(m_mutex);
    const auto it = m_entries.constFind(keyOf(pagePath));
    if (it == m_entries.constEnd())
        return std::nullopt;
    return *it;
}

std::optional<MailArcWritten::Entry> MailArcWritten::findListed(const QString& pagePath, qint64 size,
                                                                qint64 mtimeSecs) const
{
    auto e = find(pagePath);
    // Another page in its place since (another process, a copy by hand) is read as it is now.
    if (!e || e->page.size() != size || floorSecs(e->pageAs.mtimeNs) != mtimeSecs)
        return std::nullopt;
    return e;
}

void MailArcWritten::pageRewritten(const QString& pagePath, const QByteArray& bytes)
{
    std::lock_guard lock(m_mutex);
    if (auto it = m_entries.find(keyOf(pagePath)); it != m_entries.end()) {
        m_bytes += bytes.size() - it->page.size();
        it->page = bytes;
        // Its signature is no longer known (its times are kept): a later way on reads the page again.
        it->pageAs.exists = false;
    }
}

void MailArcWritten::forget(const QString& pagePath)
{
    std::lock_guard lock(m_mutex);
    if (auto it = m_entries.find(keyOf(pagePath)); it != m_entries.end()) {
        m_bytes -= costOf(*it);
        m_entries.erase(it);
    }
}

qsizetype MailArcWritten::size() const
{
    std::lock_guard lock(m_mutex);
    return m_entries.size();
}
