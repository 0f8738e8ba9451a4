#pragma once

#include "dvhost/dvitem.h"
#include "platform/mime/mimemessage.h"

/**
 * @brief Mail entries as EML files and back, through MimeBridge.
 *
 * Files go to the API's temp folder (DvServer::TempFolder). An entry whose MIME chunk is
 * current is written byte for byte; otherwise the message is built from its fields and
 * attachments. Kinds without the e-mail view fail 1017, every other failure is 1022.
 */

/** The entry's values as a message; `source` holds its MIME chunk while that is current. */
[[nodiscard]] DvResult<MimeMessage> MimeMessageFromItem(const DvItem& item);

/** Writes the entry as "dvmime-<record>-<n>.eml" into the temp folder and returns the path. */
[[nodiscard]] DvResult<QString> EmlFromMailItem(const DvItem& item);

/** The bytes EmlFromMailItem writes, for a caller that writes them where they belong. */
[[nodiscard]] DvResult<QByteArray> EmlBytesFromMailItem(const DvItem& item);

/** The untyped form: non-zero on success, `buffer` receives the path (empty on failure). */
qint32 DVEmlFromMailItem(const DvItem& item, QString& buffer);

/**
 * Reads an EML file into a new, unsaved e-mail entry of `archive`. Attachments wait as
 * temp copies; the MIME source is current, so saving the entry as it is keeps the mail
 * losslessly.
 */
[[nodiscard]] DvResult<DvItem> DVMailItemFromEml(const QString& path, const DvArchive& archive);
