#include "search/searchcsv.h"

#include "platform/fs/safewriter.h"
#include "platform/text/cp1252.h"

using namespace Qt::StringLiterals;

namespace {

QString field(const QString& value)
{
    QString out(u'"');
    // A line break inside a subject would split the row for many readers: a blank instead.
    QString v = value;
    v.replace(u"\r\n"_s, u" "_s).replace(u'\r', u' ').replace(u'\n', u' ');
    out.append(v.replace(u'"', u"\"\""_s)).append(u'"');
    return out;
}

} // namespace

QString searchResultsCsv(const QList<SearchHit>& hits)
{
    QString out = u"\"Archiv\";\"Nr\";\"Betreff\";\"Absender\";\"Empfänger\";\"Datum\"\r\n"_s;
    for (const SearchHit& h : hits) {
        const QStringList fields{
            field(h.archivePath), field(QString::number(h.number)),
            field(h.subject),     field(h.sender),
            field(h.recipients),  field(h.date.isValid() ? h.date.toString(u"dd.MM.yyyy HH:mm"_s) : QString())};
        out.append(fields.join(u';')).append(u"\r\n"_s);
    }
    return out;
}

QByteArray searchResultsCsvBytes(const QList<SearchHit>& hits) { return Cp1252::encodeKeeping(searchResultsCsv(hits)); }

DvResult<void> writeSearchResultsCsv(const QString& file, const QList<SearchHit>& hits)
{
    return FileIo::writeAtomic(file, searchResultsCsvBytes(hits));
}
