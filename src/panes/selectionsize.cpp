/*
 * Turns the raw counts and byte size of a measured row into its two column texts, with
 * GroupedNumber formatting the sizes.
 */
#include "panes/selectionsize.h"

#include "platform/text/vbformat.h"

using namespace Qt::StringLiterals;

QString GroupedNumber(double value) { return Vb::Format(value, u"###,###"); }

std::pair<QString, QString> SelectionSizeTexts(bool archive, qint32 trees, qint32 items, qint64 bytes)
{
    constexpr qint64 kKB = 1024;
    constexpr qint64 kMB = 1024 * 1024;
    // 2097152 bytes give "2.097.152  (2 MB)"; 500 bytes stay below 1 KB and get no unit text.
    const qint64 size = std::max<qint64>(bytes, 0);
    QString unit;
    if (size >= kMB)
        unit = u"("_s + GroupedNumber(double(size) / double(kMB)) + u" MB)"_s;
    else if (size >= kKB)
        unit = u"("_s + GroupedNumber(double(size) / double(kKB)) + u" KB)"_s;
    const QString counts = archive ? u"%1 Arc(s)/ %2 Msg(s)"_s.arg(trees - 1).arg(items)
                                   : u"%1 Dir(s)/ %2 File(s)"_s.arg(trees - 1).arg(items);
    return {counts, GroupedNumber(double(size)) + u"  "_s + unit};
}
