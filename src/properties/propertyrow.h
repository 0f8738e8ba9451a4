#pragma once

#include <QList>
#include <QString>
#include <array>

/**
 * @brief One row of a four-column property view ("Eigenschaft", "Bezeichner/Wert", "Wert",
 * "Verknüpfung"). A header row opens a display or a group: bold, in pure blue.
 */
struct PropertyRow
{
    QString caption;
    std::array<QString, 3> values;
    bool header = false;
    QString toolTip;

    friend bool operator==(const PropertyRow&, const PropertyRow&) = default;
};
using PropertyRows = QList<PropertyRow>;

/** The colour of header rows, 0x00BBGGRR as the views take it. */
inline constexpr quint32 PropertyHeaderColor = 0xFF0000;

inline PropertyRow DataRow(const QString& caption, const QString& value = {}, const QString& second = {},
                           const QString& third = {})
{
    return {caption, {value, second, third}, false, {}};
}
inline PropertyRow HeaderRow(const QString& caption, const QString& value = {})
{
    return {caption, {value, {}, {}}, true, {}};
}
