#pragma once

#include <QColor>
#include <QtGlobal>

/** The desktop palette's colour for a system colour index, as 0x00BBGGRR. */
quint32 SystemColor(quint32 index);

/** TranslateColor with the desktop palette. */
quint32 TranslateColor(quint32 value);

/** 0x00BBGGRR (after TranslateColor) as a QColor. */
QColor VbColorToQColor(quint32 value);
