#pragma once

#include <QString>
#include <QStringList>

/** GMime's reading of a Message-ID, In-Reply-To or References value (ParseMessageIdList's codec). */
QStringList GMimeParseMessageIdList(const QString& value);
