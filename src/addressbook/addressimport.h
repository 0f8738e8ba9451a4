#pragma once

#include "common/addressformats.h"
#include "platform/core/dverror.h"
#include "platform/text/textfile.h"

#include <QString>

#include <array>
#include <functional>
#include <optional>

// Reads address CSV, workbook, GroupWise and vCard files back into archives, one address card per
// record, for one file or a folder tree whose sub-folders become sub-archives.

struct AppContext;
class DvArchive;
class DvItem;

/**
 * An address text file's bytes as the import reads them (TextFile::decode), or why it is refused ("Keine
 * Adressdatei: …"). The export reads a book so before it adds to it, so what it adds reads as the rest.
 */
DvResult<TextFile::Text> DecodeAddressText(QByteArrayView bytes,
                                           TextFile::Unmarked unmarked = TextFile::Unmarked::Decode);

/** Format of an address file by its extension: 5 CSV, 6 workbook, 7 GroupWise, 8 vCard, -1 none. */
int GetAddressFileFormat(const QString& path);

/**
 * The 35 fields of one line as the GroupWise reader splits it: a quoted field ends at the next quote and
 * the character after it is passed over.
 */
std::array<QString, 35> SplitCsvLine(QStringView line, QStringView separator);

/** True when a quoted field is still open at the end of the line, as SplitCsvLine reads it. */
bool QuoteOpenAtEnd(QStringView line, QStringView separator);

/**
 * An address CSV record by record. A record splits as SplitCsvLine splits a line, with what every CSV
 * writer relies on besides: a quoted field runs to its closing quote across line ends (kept as they
 * stand), and "" inside it is one quote. A field that crosses a line end but never closes, or whose
 * closing quote is followed by neither the separator nor a line end, is a stray quote: that record is
 * read as the one line it starts on, and the next record starts on the next line.
 */
class CsvRecordReader
{
public:
    CsvRecordReader(QStringView text, QStringView separator);
    /** The next record's 35 elements; false after the last. Every line end (LF, CR LF, a lone CR) ends a record outside quotes. */
    bool next(std::array<QString, 35>& fields);

private:
    bool read(bool acrossLines, std::array<QString, 35>& fields, qsizetype& end) const;
    /** Length of the line end (LF, CR LF or a lone CR) at i, 0 for none. */
    qsizetype lineEndAt(qsizetype i) const;
    /** Where the first line end at or after i starts, or the text's length. */
    qsizetype lineEndFrom(qsizetype i) const;

    QStringView m_text;
    QChar m_sep;
    bool m_oneChar;
    qsizetype m_pos = 0;
};

/** The category word of a "Kategorien" field, read from its end so the last digit lands on bit 15. */
qint32 BitStringToFlags(const QString& text);

/** Test seams of the import; empty members use the archive. */
struct AddrImportHooks
{
    std::function<DvResult<DvItem>(const DvArchive& archive)> createItem;
};

/**
 * One new address card from a record: subject and display name from field 0, then the fields in
 * order, the category as its flag word, and the default address when one is given (a vCard of our
 * own export holds it). Fails when the card cannot be created or saved.
 */
[[nodiscard]] DvResult<void> CreateAddressEntry(const DvArchive& archive, const AddrRecord& record,
                                                const AddrImportHooks& hooks = {},
                                                std::optional<qint32> defaultAddress = std::nullopt);

/** A file (isFolder false) or a folder tree into the archive with this ID. */
void ImportAddressBook(AppContext& ctx, const QString& archiveId, const QString& path, bool isFolder, bool keepDirNames,
                       const AddrImportHooks& hooks = {});

/**
 * The folder's files into the archive, each sub-folder into a sub-archive found or made from its
 * descriptor. Durable on return, as one store batch; a failed sync is logged with the folder as subject.
 */
void ImportAddressFolder(AppContext& ctx, const QString& archiveId, const QString& folder, bool keepDirNames,
                         const AddrImportHooks& hooks = {});

/**
 * One address file into the archive; returns the cards made. Every failure (file, archive, card, the
 * sync at the end) is logged once with the file as subject; a text file holding NUL bytes is refused
 * whole. The cards are saved in one store batch, durable on return; inside a caller's batch, at its end.
 */
int ImportAddressFile(AppContext& ctx, const QString& archiveId, const QString& file,
                      const AddrImportHooks& hooks = {});

/**
 * The slots of a GroupWise header line: for each item after the first, the record index its column
 * goes to, or -1. The second "8000001E" item takes the web site.
 */
QList<int> NabColumnSlots(QStringView headerLine, QStringView separator);
