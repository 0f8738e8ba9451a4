#pragma once

#include <QString>
#include <QStringView>

/** @brief VB dialog filters ("Text (*.txt)|*.txt|Alle (*.*)|*.*") for Qt file dialogs. */
namespace VbFilter {

/**
 * "Desc|*.x;*.y|…" → "Desc (*.x *.y);;…", with "*.*" as "*". A description that already
 * ends in a bracketed pattern list gets the converted list in its place.
 */
QString toQt(QStringView vbFilter);

/** The Qt filter of the n-th (1-based, VB's FilterIndex) entry; the first when out of range. */
QString entry(QStringView vbFilter, int index);

} // namespace VbFilter
