/*
 * Splits a VB filter into description and pattern pairs and rewrites each as a Qt name filter,
 * which the two public functions either join or pick from.
 */
#include "platform/ui/vbfilter.h"

#include <QRegularExpression>
#include <QStringList>

namespace VbFilter {

namespace {

QStringList entries(QStringView vbFilter)
{
    QStringList out;
    const QStringList parts = vbFilter.toString().split(QLatin1Char('|'));
    // Parts are taken in pairs, so a trailing description without patterns is dropped and an empty
    // filter gives no entries.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QStringList patterns;
        for (const QString& p : parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            const QString t = p.trimmed();
            patterns << (t == u"*.*" ? QStringLiteral("*") : t);
        }
        if (patterns.isEmpty())
            patterns << QStringLiteral("*");
        // Only a bracket at the very end goes; otherwise "Text (*.txt)" would come out as "Text
        // (*.txt) (*.txt)".
        static const QRegularExpression bracket(QStringLiteral(R"(\s*\([^()]*\)\s*$)"));
        QString desc = parts[i].trimmed();
        desc.remove(bracket);
        out << desc + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
    }
    return out;
}

} // namespace

QString toQt(QStringView vbFilter) { return entries(vbFilter).join(QStringLiteral(";;")); }

QString entry(QStringView vbFilter, int index)
{
    const QStringList list = entries(vbFilter);
    if (list.isEmpty())
        return {};
    return index >= 1 && index <= list.size() ? list[index - 1] : list.first();
}

} // namespace VbFilter
