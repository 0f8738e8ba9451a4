#include "mailarchive/mailarcwritten.h"

#include "platform/fs/folderanchors.h"

#include <QDir>

using namespace Qt::StringLiterals;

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

QString MailArcWritten::keyOf(const FolderAnchors::Frame& in, const QString& pageName)
{
    // The folder by its identity: another one put at its path since is not the one written.
    return in.ok() ? FolderAnchors::identityKey(in) + u'/' + pageName : QDir::cleanPath(in.path() + u'/' + pageName);
}

void MailArcWritten::add(const FolderAnchors::Frame& in, const QString& pageName, Entry entry)
{
    const qint64 cost = costOf(entry);
    const QString key = keyOf(in, pageName);
    std::lock_guard lock(m_mutex);
    if (auto it = m_entries.find(key); it != m_entries.end()) {
        m_bytes -= costOf(*it);
        m_entries.erase(it);
    }
    if (m_bytes + cost > kBudget)
        return;
    m_bytes += cost;
    m_entries.insert(key, std::move(entry));
}

std::optional<MailArcWritten::Entry> MailArcWritten::find(const FolderAnchors::Frame& in, const QString& pageName) const
{
    const QString key = keyOf(in, pageName);
    std::lock_guard lock(m_mutex);
    const auto it = m_entries.constFind(key);
    if (it == m_entries.constEnd())
        return std::nullopt;
    return *it;
}

std::optional<MailArcWritten::Entry> MailArcWritten::findListed(const FolderAnchors::Frame& in, const QString& pageName,
                                                                qint64 size, qint64 mtimeSecs) const
{
    auto e = find(in, pageName);
    // Another page in its place since (another process, a copy by hand) is read as it is now.
    if (!e || e->page.size() != size || floorSecs(e->pageAs.mtimeNs) != mtimeSecs)
        return std::nullopt;
    return e;
}

std::optional<MailArcWritten::Entry> MailArcWritten::listedIn(const MailArcWritten* kept,
                                                              const FolderAnchors::Frame& in, const QString& pageName,
                                                              qint64 size, qint64 mtimeSecs)
{
    if (!kept || mtimeSecs < 0)
        return std::nullopt;
    return kept->findListed(in, pageName, size, mtimeSecs);
}

void MailArcWritten::pageRewritten(const FolderAnchors::Frame& in, const QString& pageName, const QByteArray& bytes)
{
    const QString key = keyOf(in, pageName);
    std::lock_guard lock(m_mutex);
    if (auto it = m_entries.find(key); it != m_entries.end()) {
        m_bytes += bytes.size() - it->page.size();
        it->page = bytes;
        // Its signature is no longer known (its times are kept): a later way on reads the page again.
        it->pageAs.exists = false;
    }
}

void MailArcWritten::forget(const FolderAnchors::Frame& in, const QString& pageName)
{
    const QString key = keyOf(in, pageName);
    std::lock_guard lock(m_mutex);
    if (auto it = m_entries.find(key); it != m_entries.end()) {
        m_bytes -= costOf(*it);
        m_entries.erase(it);
    }
}

qsizetype MailArcWritten::size() const
{
    std::lock_guard lock(m_mutex);
    return m_entries.size();
}
