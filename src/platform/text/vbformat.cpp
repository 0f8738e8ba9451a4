// Placeholder until the German formatter lands; keeps dependants building.
#include "platform/text/vbformat.h"

#include <QLocale>

namespace Vb {

QString Format(double value, QStringView) { return QString::number(value); }
QString FormatDate(const QDateTime& value, QStringView) { return value.toString(u"dd.MM.yyyy HH:mm:ss"); }
QString GeneralDate(const QDateTime& value)
{
    return value.time() == QTime(0, 0) ? value.toString(u"dd.MM.yyyy") : value.toString(u"dd.MM.yyyy HH:mm:ss");
}
QString ShortDate(const QDate& value) { return value.toString(u"dd.MM.yyyy"); }
QString CStr(double value) { return QString::number(value, 'g', 15).replace(QLatin1Char('.'), QLatin1Char(',')); }
QString CStr(bool value) { return value ? QStringLiteral("Wahr") : QStringLiteral("Falsch"); }
std::optional<QDateTime> CDate(QStringView) { return std::nullopt; }
std::optional<qint32> CLng(QStringView) { return std::nullopt; }
std::optional<qint16> CInt(QStringView) { return std::nullopt; }
std::optional<double> CDbl(QStringView) { return std::nullopt; }
QString WeekdayName(int, bool) { return {}; }
QString MonthName(int, bool) { return {}; }

} // namespace Vb
