#pragma once

#include "dvhost/dvitem.h"
#include "platform/mime/mimemessage.h"

#include <QStringList>

#include <memory>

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
 * Reads an EML file into a new, unsaved e-mail entry of `archive`. Attachments wait in memory, or
 * as temp copies once their file is asked for; those copies last while a handle to the entry does.
 * The MIME source is current, so saving the entry as it is keeps the mail losslessly.
 * Called for file after file of one folder in the order of their names, it reads the next ones of
 * that folder (same extension, up to 16 MiB each) ahead on worker threads, and hands one out only
 * while its file is still as it was read; the threads go with the session or the next other file.
 */
[[nodiscard]] DvResult<DvItem> DVMailItemFromEml(const QString& path, const DvArchive& archive);

/**
 * Many EML files as new, unsaved e-mail entries of one archive, handed out in the order of the paths:
 * each exactly what DVMailItemFromEml gives for its file, a failure included. Worker threads read and
 * parse the files ahead; next() builds the entry in the calling thread, the only one that touches the
 * store, so the caller saves it there too (in a DvBatch for many). Destroying it stops the workers after
 * their current file; the workers write no files.
 */
class MailItemsFromEml
{
public:
    /** With the usual number of worker threads for reading ahead (none on a single core). */
    MailItemsFromEml(const QStringList& paths, const DvArchive& archive);
    MailItemsFromEml(const QStringList& paths, const DvArchive& archive, int threads);
    ~MailItemsFromEml();
    MailItemsFromEml(const MailItemsFromEml&) = delete;
    MailItemsFromEml& operator=(const MailItemsFromEml&) = delete;

    qsizetype count() const;
    /** The index of the path next() hands out next. */
    qsizetype position() const;
    bool atEnd() const;
    QString path(qsizetype i) const;
    int threads() const;

    /** The entry of path(position()), then the next; past the end 1013. */
    [[nodiscard]] DvResult<DvItem> next();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
