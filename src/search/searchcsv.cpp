#include "search/searchcsv.h"

#include "common/pathtext.h"
#include "platform/text/cp1252.h"

using namespace Qt::StringLiterals;

namespace {

QString csvLine(const QStringList& fields)
{
    QStringList quoted;
    quoted.reserve(fields.size());
    for (const QString& f : fields)
        quoted << u'"' + QString(f).replace(u"\""_s, u"\"\""_s) + u'"';
    return quoted.join(u';') + u"\r\n"_s;
}

} // namespace

QStringList SearchCsvCaptions()
{
    return {u"Archiv"_s, u"Nr"_s, u"Betreff"_s, u"Absender"_s, u"Empfänger"_s, u"Datum"_s};
}

QByteArray SearchCsvBytes(const QList<SearchHit>& hits)
{
    QString text = csvLine(SearchCsvCaptions());
    for (const SearchHit& h : hits)
        text += csvLine(
            {h.archivePath, QString::number(h.number), h.subject, h.sender, h.recipients, FormatDateText(h.date)});
    // Decided for the whole file: a reader takes one encoding for all of its lines.
    return Cp1252::encodeKeeping(text);
}
