#include "search/searchhits.h"

#include <QHash>

#include <memory>

namespace {

/**
 * Wall-clock seconds as the local QDateTime of that date and time. The zone's offset is asked once an
 * hour of the wall clock: asking it for every hit cost more than the search.
 */
class WallClock
{
public:
    QDateTime at(qint64 wallSeconds)
    {
        if (wallSeconds == 0)
            return {};
        const QDateTime wall = QDateTime::fromSecsSinceEpoch(wallSeconds, Qt::UTC);
        const qint64 hour = wallSeconds / 3600;
        auto it = m_offsets.constFind(hour);
        if (it == m_offsets.cend()) {
            const QDateTime local(wall.date(), QTime(wall.time().hour(), 0));
            it = m_offsets.insert(hour, local.isValid() ? local.offsetFromUtc() : 0);
        }
        return QDateTime(wall.date(), wall.time(), Qt::OffsetFromUTC, *it);
    }

private:
    QHash<qint64, int> m_offsets;
};

} // namespace

SearchHit SearchRow::hit() const
{
    SearchHit h;
    h.archivePath = archivePath;
    h.archiveId = archiveId;
    h.number = number;
    h.subject = QString::fromUtf8(subject);
    h.sender = QString::fromUtf8(sender);
    h.recipients = QString::fromUtf8(recipients);
    h.wallSeconds = wallSeconds;
    h.kind = kind;
    return h;
}

std::function<void(const SearchRow&)> hitsOf(HitDates dates, const std::function<void(SearchHit&&)>& each)
{
    auto clock = std::make_shared<WallClock>();
    return [dates, each, clock](const SearchRow& row) {
        SearchHit h = row.hit();
        if (dates == HitDates::Local)
            h.date = clock->at(h.wallSeconds);
        each(std::move(h));
    };
}
