#pragma once

#include <QString>
#include <QStringList>

/**
 * The message ids of a Message-ID, In-Reply-To or References header value, in their order and
 * without their angle brackets, as GMime's parser reads them (comments, phrases and folding
 * skipped). A single id some writers leave without brackets counts too.
 */
QStringList ParseMessageIdList(const QString& value);
