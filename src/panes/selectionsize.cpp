#include "panes/selectionsize.h"

#include <cmath>

using namespace Qt::StringLiterals;

QString GroupedNumber(double value, const QLocale& locale)
{
    const double rounded = std::round(value);
    if (rounded == 0)
        return {};
    QLocale l = locale;
    l.setNumberOptions(l.numberOptions() & ~QLocale::OmitGroupSeparator);
    return l.toString(qint64(rounded));
}

std::pair<QString, QString> SelectionSizeTexts(bool archive, qint32 trees, qint32 items, qint64 bytes,
                                               const QLocale& locale)
{
    constexpr qint64 kKB = 1024;
    constexpr qint64 kMB = 1024 * 1024;
    const qint64 size = std::max<qint64>(bytes, 0);
    QString unit;
    if (size >= kMB)
        unit = u"("_s + GroupedNumber(double(size) / double(kMB), locale) + u" MB)"_s;
    else if (size >= kKB)
        unit = u"("_s + GroupedNumber(double(size) / double(kKB), locale) + u" KB)"_s;
    const QString counts = archive ? u"%1 Arc(s)/ %2 Msg(s)"_s.arg(trees - 1).arg(items)
                                   : u"%1 Dir(s)/ %2 File(s)"_s.arg(trees - 1).arg(items);
    return {counts, GroupedNumber(double(size), locale) + u"  "_s + unit};
}
