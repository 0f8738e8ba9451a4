#include "addressbook/addressexport.h"

#include "addressbook/addressimport.h"

#include "common/addressformats.h"
#include "common/appcontext.h"
#include "common/archivetests.h"
#include "common/errorlog.h"
#include "common/mailarcdescriptors.h"
#include "common/pathtext.h"
#include "common/progress.h"
#include "common/rights.h"
#include "dvhost/dvarchive.h"
#include "dvhost/dvconstants.h"
#include "dvhost/dvitem.h"
#include "mailarchive/mailarcnames.h"
#include "platform/core/errorlogport.h"
#include "platform/core/pump.h"
#include "platform/excel/excelrecordset.h"
#include "platform/excel/excelsheets.h"
#include "platform/excel/excelworkbook.h"
#include "platform/fs/fileio.h"
#include "platform/fs/filesystem.h"
#include "platform/fs/filewrite.h"
#include "platform/fs/fserror.h"
#include "platform/fs/realpath.h"
#include "platform/fs/textstream.h"
#include "platform/text/cp1252.h"
#include "platform/text/textfile.h"
#include "platform/ui/uiport.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

const QString kSheet = u"Adressen"_s;

struct CardRow
{
    QString subject;
    qint32 record = 0;
};

DvResult<DvArchive> openArchive(const AppContext& ctx, const QString& key)
{
    return ctx.session.DvSession.GetArchive(key);
}

QString idOf(const DvArchive& a) { return a.ArchiveID().value_or(QString()); }

/** The archive's folder name: its display name made a file name, else its folder's own name. */
QString folderNameOf(const DvArchive& archive)
{
    QString name = MakeValidFileName(GetArchiveDisplayName(archive), false);
    if (name.trimmed().isEmpty()) {
        const QString dir = RemoveBackslash(idOf(archive));
        name = MakeValidFileName(dir.mid(dir.lastIndexOf(u'/') + 1), false);
    }
    return name;
}

/**
 * Makes (or, with overwrite, reuses) the archive's own folder inside parent; "" when it cannot be
 * made, with the cause the system gave in why when it gave one.
 */
QString makeArchiveFolder(const DvArchive& archive, const QString& parent, bool overwrite, QString& why)
{
    const QString base = folderNameOf(archive);
    if (base.isEmpty() || base == u"." || base == u"..")
        return {};
    QString name = base;
    if (!overwrite)
        for (int n = 1; QFileInfo::exists(parent + name); ++n)
            name = base + QString::number(n);
    const QString path = parent + name;
    const QFileInfo info(path);
    if (info.isSymLink() || (info.exists() && !info.isDir()))
        return {};
    if (!info.exists())
        if (auto made = FileIo::makePath(path); !made) {
            why = FileIo::causeOf(made.error());
            return {};
        }
    return AddBackslash(path);
}

/** The address cards of an archive as (subject, record number), sorted by subject without regard to case. */
QList<CardRow> listCards(const DvArchive& archive)
{
    QList<CardRow> rows;
    auto refs = archive.ItemsByField(DvFilter::AddressesOnly, u"Subject"_s);
    if (!refs)
        return rows;
    for (const DvItemRef& ref : *refs) {
        Pump::tick();
        auto item = archive.GetItem(ref.ItemKey());
        if (!item)
            continue;
        const qint32 record = item->RecordNumber();
        auto card = archive.GetItemObject(record, 34);
        if (!card || !card->AsAddressItem())
            continue;
        rows.append({item->Subject().value_or(QString()), record});
    }
    std::stable_sort(rows.begin(), rows.end(),
                     [](const CardRow& a, const CardRow& b) { return a.subject.toLower() < b.subject.toLower(); });
    return rows;
}

void logFailure(const QString& subject, const DvError& error) { WriteErrorLogFailure(subject, error); }

/** A book to add to: its bytes, and its text as our import reads it. */
struct Book
{
    QByteArray bytes;
    TextFile::Text read;
};

/** The book as our import reads it, or why the import would refuse it. */
DvResult<Book> readBook(const QString& file)
{
    auto data = FileIo::readAll(file);
    if (!data)
        return std::unexpected(data.error());
    if (!*data)
        return std::unexpected(FsError::make(FsError::FileNotFound));
    auto read = DecodeAddressText(**data);
    if (!read)
        return std::unexpected(read.error());
    return Book{std::move(**data), std::move(*read)};
}

/** One archive's cards into one target; counts and progress per written card. */
class ArchiveWriter
{
public:
    ArchiveWriter(AppContext& ctx, const DvArchive& archive, QString folder, int format, bool overwrite)
        : m_ctx(ctx)
        , m_archive(archive)
        , m_folder(std::move(folder))
        , m_format(format)
        , m_overwrite(overwrite)
    {}

    /** False when the target could not be opened (already logged and shown). */
    bool open();
    /** False when no further card of this archive can be written. */
    bool write(const CardRow& row);
    /** Closes the target: a text file, or the workbook written with its rows counted. */
    void finish();

private:
    QString target() const;
    /** The first line of a text file of the format, with its line end. */
    QString firstLine() const;
    void refuseTarget(const QString& subject, const DvError& error);
    [[nodiscard]] DvResult<void> writeText();

    AppContext& m_ctx;
    const DvArchive& m_archive;
    QString m_folder;
    int m_format;
    bool m_overwrite;
    std::optional<TextStream> m_text;
    QString m_textBody; // the text file's lines, written at the end in the one encoding that holds them all
    bool m_fresh = false;
    std::optional<ExcelBatch> m_batch;
    ExcelRecordSet m_sheet;
    qint32 m_pendingRows = 0; // workbook rows counted once the workbook is written
    qint64 m_nextNumber = 1;  // where vCard numbering goes on for the last name
    QString m_lastName;
};

QString ArchiveWriter::target() const
{
    const Settings& s = m_ctx.settings;
    switch (m_format) {
    case AddrExportFormat::Csv: return m_folder + s.CSVAddressForm;
    case AddrExportFormat::Workbook: return m_folder + s.ExcelAddressForm;
    case AddrExportFormat::GroupWise: return m_folder + s.GWAddressForm;
    default: return {};
    }
}

QString ArchiveWriter::firstLine() const
{
    return (m_format == AddrExportFormat::Csv ? AddrCsvHeaderLine(m_ctx.options.addressBook.AddrCsvSeparator)
                                              : NabTagMapLine())
           + u"\r\n"_s;
}

void ArchiveWriter::refuseTarget(const QString& subject, const DvError& error)
{
    logFailure(subject, error);
    if (m_ctx.ui)
        m_ctx.ui->msgBox(u"Fehler beim Adressenexport"_s, VbMsg::Critical | VbMsg::OKOnly, u"Fehler"_s);
}

bool ArchiveWriter::open()
{
    const QString file = target();
    if (m_format == AddrExportFormat::Csv || m_format == AddrExportFormat::GroupWise) {
        const bool fresh = m_overwrite || !QFileInfo::exists(file);
        // A book our import cannot read stays as it is: what is added would be lost in it.
        if (!fresh)
            if (auto book = readBook(file); !book) {
                refuseTarget(file, book.error());
                return false;
            }
        auto stream = fresh ? TextStream::CreateTextFile(file, true)
                            : TextStream::OpenTextFile(file, TextStream::ForAppending, false);
        if (!stream) {
            refuseTarget(file, stream.error());
            return false;
        }
        m_text.emplace(std::move(*stream));
        m_fresh = fresh;
        if (fresh)
            m_textBody = firstLine();
        return true;
    }
    if (m_format == AddrExportFormat::Workbook) {
        m_batch.emplace();
        if (m_overwrite || !QFileInfo::exists(file)) {
            const QString sheet =
                AddBackslash(m_ctx.settings.DesignPath) + m_ctx.options.mailArchive.templates.ExcelAddressSheet;
            if (auto copied = FileSystem::CopyFile(sheet, file, true); !copied) {
                logFailure(sheet, copied.error());
                // A workbook that cannot be made fails the open below, which refuses the target.
                (void)CreateAddressSheet(file);
            }
        }
        auto set = OpenExcelSheet(file, kSheet);
        if (!set) {
            refuseTarget(file + u':' + kSheet, set.error());
            return false;
        }
        m_sheet = std::move(*set);
        return true;
    }
    return m_format == AddrExportFormat::VCard;
}

bool ArchiveWriter::write(const CardRow& row)
{
    auto item = m_archive.GetItemObject(row.record, 34);
    Pump::tick();
    auto card = item ? item->AsAddressItem() : DvResult<DvAddressItem>(std::unexpected(item.error()));
    if (!card) {
        // Gone since the list was made: never write another card's values in its place.
        logFailure(GetArchiveFullPathOrId(m_archive) + u": "_s + row.subject, card.error());
        return true;
    }
    const AddrRecord record = AddrRecordFromCard(*card);
    const QString file = target();
    bool counted = true;
    switch (m_format) {
    case AddrExportFormat::Csv:
    case AddrExportFormat::GroupWise: {
        const AddressBookOptions& o = m_ctx.options.addressBook;
        m_textBody += m_format == AddrExportFormat::Csv ? AddrCsvLine(record, o.AddrCsvSeparator)
                                                        : AddrNabLine(record, o.AddrNabSeparator);
        m_textBody += u"\r\n"_s;
        break;
    }
    case AddrExportFormat::Workbook: {
        // The whole card in one row or none: a value no cell can hold leaves this card out, logged;
        // a sheet that takes no more rows ends the export.
        if (auto added = m_sheet.AddNew(AddrMapiTags(), QStringList(record.begin(), record.end())); !added) {
            const bool tooLong = added.error().number == ExcelError::CellTooLong;
            logFailure(tooLong ? QString(GetArchiveFullPathOrId(m_archive) + u": "_s + row.subject)
                               : QString(file + u':' + kSheet),
                       added.error());
            return tooLong;
        }
        ++m_pendingRows;
        counted = false;
        break;
    }
    case AddrExportFormat::VCard: {
        const QString name = CutBaseName(MakeValidFileName(card->Subject().value_or(QString()), true)) + u".vcf"_s;
        if (name != m_lastName) {
            m_lastName = name;
            m_nextNumber = 1;
        }
        const QString path = m_folder + GetUniqueFileName(m_folder, name, m_nextNumber);
        VCardExtras x;
        x.category = card->Category().value_or(0);
        x.defaultAddress = card->DefaultAddress().value_or(0);
        x.notes = card->Notes().value_or(QString());
        x.revUtc = QDateTime::currentDateTimeUtc();
        auto stream = TextStream::CreateTextFile(path, false);
        if (!stream) {
            logFailure(path, stream.error());
            return true;
        }
        auto w = stream->Write(VCardText(record, x));
        auto c = w ? stream->Close() : DvResult<void>(std::unexpected(w.error()));
        if (!c) {
            logFailure(path, c.error());
            return true;
        }
        break;
    }
    default: return false;
    }
    OpState& op = m_ctx.op;
    if (counted)
        ++op.OpAddressCount;
    ++op.ProgressMessagesDone;
    UpdateProgress(card->DisplayName().value_or(QString()), false, 0);
    return true;
}

/**
 * A new text file in Windows-1252 where that holds every text of it; else all of it in UTF-8 behind a
 * byte-order mark (which our import and spreadsheets read), said once in the log. Added to a book, the new
 * lines take the book's own encoding, as our import reads the book, where that holds them and the whole
 * then reads back as the book and the lines as written; else the whole book is written anew in UTF-8 behind
 * a mark, its old lines as our import read them, said once in the log.
 */
DvResult<void> ArchiveWriter::writeText()
{
    const QString file = target();
    if (m_fresh) {
        if (FitsCp1252(m_textBody))
            return m_text->WriteBytes(Cp1252::encode(m_textBody));
        WriteErrorLog(file, 0,
                      u"Als UTF-8 (mit Byte-Order-Mark) geschrieben: Windows-1252 fasst nicht jeden Text der Datei"_s,
                      1);
        return m_text->WriteBytes(QByteArray(TextFile::markOf(TextFile::Encoding::Utf8Marked) + m_textBody.toUtf8()));
    }
    // Read again: the book may have changed since it was opened.
    auto book = readBook(file);
    if (!book)
        return std::unexpected(book.error());
    const QString& before = book->read.text;
    QString added = m_textBody;
    if (before.isEmpty())
        added.prepend(firstLine());
    else if (!before.endsWith(u'\n') && !before.endsWith(u'\r'))
        added.prepend(u"\r\n"_s); // another program's last line may lack its end
    if (auto bytes = TextFile::encode(added, book->read.encoding)) {
        // Code-page bytes after a book of ASCII can read as UTF-8 ("NESCAFÉ®"): only what reads back is added.
        const auto again = TextFile::decode(QByteArray(book->bytes + *bytes));
        if (again && again->text.size() == before.size() + added.size() && again->text.startsWith(before)
            && again->text.endsWith(added))
            return m_text->WriteBytes(*bytes);
    }
    WriteErrorLog(file, 0,
                  u"Ganze Datei als UTF-8 (mit Byte-Order-Mark) neu geschrieben: in %1 angehängt läsen sich die "
                  u"neuen Karten nicht wie geschrieben"_s.arg(TextFile::nameOf(book->read.encoding)),
                  1);
    return FileIo::writeAtomic(
        file, QByteArray(TextFile::markOf(TextFile::Encoding::Utf8Marked) + QString(before + added).toUtf8()));
}

void ArchiveWriter::finish()
{
    if (m_text) {
        auto w = writeText();
        auto c = m_text->Close();
        if (!w || !c)
            logFailure(target(), w ? c.error() : w.error());
        m_text.reset();
    }
    if (m_batch) {
        // Inside the batch the close only hands the book over: the flush below writes it, or logs.
        (void)m_sheet.Close();
        // The batch logs a workbook it could not write; only rows that reached the file count.
        if (m_batch->flush())
            m_ctx.op.OpAddressCount += m_pendingRows;
        m_batch.reset();
    }
}

void walk(AppContext& ctx, const QString& key, const QString& folder, int format, bool overwrite, bool withSub,
          const AddrExportHooks& hooks, PathFolders& path, const DvArchive* taken = nullptr)
{
    // Taken from its holder's listing (a link's as the archive it leads to), it keeps the folder the
    // walk holds.
    auto archive = taken ? DvResult<DvArchive>(*taken) : openArchive(ctx, key);
    const QString own =
        ExportAddressArchive(ctx, key, folder, format, overwrite, withSub, hooks, archive ? &*archive : nullptr);
    if (!withSub || !archive || own.isEmpty())
        return;
    const QString parentId = idOf(*archive);
    auto subs = archive->SubArchives();
    if (!subs)
        return;
    path.enter(archive->heldFolder());
    for (int i = 0; i < subs->Count(); ++i) {
        auto sub = subs->Item(i);
        if (!sub)
            continue;
        const QString subId = idOf(*sub);
        const bool below = IsBelowArchive(*sub, *archive, false, false);
        const bool link = !subId.startsWith(parentId, Qt::CaseInsensitive) && sub->IsLink();
        if (!below && !link)
            continue;
        // A link's target among the folders on the walk's path, or above one.
        if (link && path.reaches(sub->heldFolder())) {
            WriteErrorLog(GetArchiveFullPathOrId(*sub), 0, AddrExportLinkCycle.toString(), 0);
            continue;
        }
        const auto next = link ? sub->LinkTarget() : DvResult<DvArchive>(*sub);
        walk(ctx, subId, own, format, overwrite, withSub, hooks, path, next ? &*next : nullptr);
    }
    path.leave();
}

} // namespace

QString AddrExportFolder(const AppContext& ctx, int format)
{
    const Settings& s = ctx.settings;
    switch (format) {
    case AddrExportFormat::Csv: return AddBackslash(s.CSVAddressPath);
    case AddrExportFormat::Workbook: return AddBackslash(s.ExcelAddressPath);
    case AddrExportFormat::GroupWise: return AddBackslash(s.GWAddressPath);
    case AddrExportFormat::VCard: return AddBackslash(s.VCFAddressPath);
    default: return {};
    }
}

void ExportAddressBooks(AppContext& ctx, const QString& key, int format, bool overwrite, bool withSubArchives,
                        const AddrExportHooks& hooks)
{
    if (ctx.settings.ClearErrorLog)
        DeleteErrorLog();
    const DvTreeWalk treeWalk(ctx.session.DvSession);
    PathFolders path;
    walk(ctx, key, AddrExportFolder(ctx, format), format, overwrite, withSubArchives, hooks, path);
}

QString ExportAddressArchive(AppContext& ctx, const QString& key, const QString& folder, int format, bool overwrite,
                             bool withSubArchives, const AddrExportHooks& hooks, const DvArchive* taken)
{
    auto archive = taken ? DvResult<DvArchive>(*taken) : openArchive(ctx, key);
    QString own = AddBackslash(folder);
    if (withSubArchives) {
        if (!archive)
            return {};
        QString why;
        own = makeArchiveFolder(*archive, own, overwrite, why);
        if (own.isEmpty()) {
            // Never fall back to the parent's folder: its own file and descriptor would be replaced.
            WriteErrorLog(QString(AddBackslash(folder) + folderNameOf(*archive)), FsError::PathNotFound,
                          QString(FsError::text(FsError::PathNotFound) + (why.isEmpty() ? QString() : u": "_s + why)),
                          0);
            return {};
        }
        MailArcDescriptorValues v;
        v.displayName = archive->DisplayName().value_or(QString());
        v.fullPath = archive->FullPath().value_or(QString());
        v.dirName = idOf(*archive);
        // Unmarked, the folder's book is still written; only its archive's name is not read back.
        if (auto marked = WriteMailArcDescriptorFile(FolderAnchors::Frame(FolderAnchors::Frame::noFolder, own),
                                                     MailArcFolder::Address, v, true);
            !marked)
            WriteErrorLogFailure(MailArcDescriptorPath(own, MailArcFolder::Address), marked.error());
    }
    if (!archive)
        return own;
    const QString fullPath = archive->FullPath().value_or(QString());
    UpdateProgress(fullPath, true, 0);
    const QList<CardRow> rows = listCards(*archive);
    if (hooks.afterListing)
        hooks.afterListing(key);
    if (rows.isEmpty())
        return own;
    ArchiveWriter writer(ctx, *archive, own, format, overwrite);
    if (!writer.open())
        return own;
    for (const CardRow& row : rows)
        if (!writer.write(row))
            break;
    writer.finish();
    ++ctx.op.ProgressArchivesDone;
    UpdateProgress(fullPath, true, 0);
    return own;
}

void CountAddressEntries(AppContext& ctx, const QString& key)
{
    auto archive = openArchive(ctx, key);
    if (!archive)
        return;
    if (auto items = archive->Items(DvFilter::AddressesOnly))
        ctx.op.ReportProfile.Messages += items->Count();
    ++ctx.op.ReportProfile.Archives;
}
