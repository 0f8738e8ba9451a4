/*
 * Holds workbooks in memory, hands out shared copies of them and decides when changes reach the
 * disk. An open builds a key and a file signature, looks for a matching copy in the live batches
 * from the innermost outward, and reads the file only when none is current. A changed book given
 * to commit is saved at once without a batch; with one it waits there until flush or the end of
 * the scope. The batches form a chain through one plain global pointer without a lock, so scopes
 * have to end in the reverse order of their creation.
 */
#include "platform/excel/excelworkbook.h"

#include "platform/core/errorlogport.h"
#include "platform/excel/biffwriter.h"
#include "platform/excel/excelrecordset.h"
#include "platform/excel/xlsreader.h"
#include "platform/fs/fileio.h"

#include <QDir>
#include <QFileInfo>

namespace {
// The innermost live batch; scopes nest like AppContext.
ExcelBatch* g_currentBatch = nullptr;
} // namespace

ExcelWorkbook::ExcelWorkbook(QString path, QList<ExcelSheet> sheets)
    : m_path(std::move(path))
    , m_sheets(std::move(sheets))
{
    m_widths.reserve(m_sheets.size());
    for (const ExcelSheet& sheet : std::as_const(m_sheets))
        m_widths.append(sheet.columnCount());
    m_fieldNames.resize(m_sheets.size());
    // The folder overloads of open and create replace this path key with one made from the folder
    // held, after they have set m_in and m_name.
    m_key = cacheKey(m_path);
}

const QStringList& ExcelWorkbook::fieldNames(int index)
{
    QStringList& names = m_fieldNames[index];
    // An empty list means the names were not made yet. A header shorter than the sheet is filled
    // up: with two header cells and a width of 3, value(2) is empty and the third name comes from
    // unnamedField(2).
    if (names.isEmpty()) {
        const QStringList& header = m_sheets[index].rows.first();
        const int width = columnCount(index);
        names.reserve(width);
        for (int c = 0; c < width; ++c) {
            const QString& name = header.value(c);
            names.append(name.isEmpty() ? ExcelRecordSet::unnamedField(c) : name);
        }
    }
    return names;
}

int ExcelWorkbook::sheetIndex(const QString& name) const
{
    for (int i = 0; i < m_sheets.size(); ++i) {
        if (m_sheets[i].name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

DvResult<void> ExcelWorkbook::checkWritable()
{
    // Only success is remembered; after a failure the next call asks the file again.
    if (m_writableChecked)
        return {};
    const bool ok = m_in ? BiffWriter::isWritableTarget(**m_in, m_name) : BiffWriter::isWritableTarget(m_path);
    if (!ok)
        return fail(ExcelError::AccessDenied, QStringLiteral("Zugriff verweigert"));
    m_writableChecked = true;
    return {};
}

// A relative path is resolved against the current working folder, so its key changes when that
// folder does.
QString ExcelWorkbook::cacheKey(const QString& path) { return QFileInfo(path).absoluteFilePath(); }

QString ExcelWorkbook::cacheKey(const FolderAnchors::Frame& in, const QString& name)
{
    // Another folder put at the path since holds another workbook.
    return in.ok() ? FolderAnchors::identityKey(in) + u'/' + name : cacheKey(in.path() + u'/' + name);
}

FileSig ExcelWorkbook::sigNow() const { return m_in ? FolderAnchors::sig(**m_in, m_name) : FileSig::of(m_path); }

DvResult<void> ExcelWorkbook::save()
{
    // A failed write returns before the lines below, so the book stays dirty with its old
    // signature and a later save can try again.
    if (auto written = m_in ? BiffWriter::write(**m_in, m_name, m_sheets) : BiffWriter::write(m_path, m_sheets);
        !written)
        return written;
    // Taken after the write, so that the next open does not mistake our own change for a replaced
    // file.
    m_sig = sigNow();
    m_dirty = false;
    return {};
}

DvResult<std::shared_ptr<ExcelWorkbook>> ExcelWorkbook::open(const QString& path)
{
    ExcelBatch* batch = g_currentBatch;
    const QString key = batch ? batch->keyOf(path) : cacheKey(path);
    // The signature is taken before the file is read: a file replaced during the read then differs
    // from it at the next open and is read again.
    return openKeyed(key, FileSig::of(path), [&]() -> DvResult<std::shared_ptr<ExcelWorkbook>> {
        auto sheets = XlsReader::read(path);
        if (!sheets)
            return std::unexpected(sheets.error());
        return std::make_shared<ExcelWorkbook>(path, std::move(*sheets));
    });
}

DvResult<std::shared_ptr<ExcelWorkbook>> ExcelWorkbook::open(const FolderAnchors::SharedFrame& in, const QString& name)
{
    return openKeyed(cacheKey(*in, name), FolderAnchors::sig(*in, name),
                     [&]() -> DvResult<std::shared_ptr<ExcelWorkbook>> {
                         auto sheets = XlsReader::read(*in, name);
                         if (!sheets)
                             return std::unexpected(sheets.error());
                         auto book = std::make_shared<ExcelWorkbook>(in->path() + u'/' + name, std::move(*sheets));
                         // From here on, signature, write check and save go through the folder
                         // held; the path passed above no longer decides where the file is
                         // written.
                         book->m_in = in;
                         book->m_name = name;
                         book->m_key = cacheKey(*in, name);
                         return book;
                     });
}

DvResult<std::shared_ptr<ExcelWorkbook>>
ExcelWorkbook::openKeyed(const QString& key, const FileSig& sig,
                         const std::function<DvResult<std::shared_ptr<ExcelWorkbook>>()>& read)
{
    ExcelBatch* batch = g_currentBatch;
    // An inner batch works on the copy an outer one holds, so neither writes over the other's rows.
    for (ExcelBatch* b = batch; b; b = b->m_previous) {
        const auto it = b->m_books.constFind(key);
        if (it == b->m_books.constEnd())
            continue;
        const std::shared_ptr<ExcelWorkbook> book = *it;
        // forget takes the outdated copy out of every live batch, unsaved changes included, so it
        // is no longer among the books a flush saves. The break leads to the fresh read below.
        if (book->m_sig != sig) {
            // Someone else replaced the file (a template copied over it): the file on disk wins.
            ExcelBatch::forget(key);
            break;
        }
        // Both batches then point to one object: the inner flush saves it and clears the dirty
        // mark, and the outer flush passes it over unless it changes again.
        if (b != batch)
            batch->m_books.insert(key, book);
        return book;
    }
    auto book = read();
    // A failed read is not kept, so the next open tries the file again.
    if (!book)
        return book;
    (*book)->m_sig = sig;
    if (batch)
        batch->m_books.insert(key, *book);
    return book;
}

DvResult<void> ExcelWorkbook::create(const QString& path, QList<ExcelSheet> sheets)
{
    auto book = std::make_shared<ExcelWorkbook>(path, std::move(sheets));
    // What any batch held of the old file is gone with it.
    ExcelBatch::forget(cacheKey(path));
    // Written at once even inside a batch. On failure no batch holds either the old or the new
    // book.
    if (auto saved = book->save(); !saved)
        return saved;
    if (ExcelBatch* batch = g_currentBatch)
        batch->m_books.insert(cacheKey(path), book);
    return {};
}

DvResult<void> ExcelWorkbook::create(const FolderAnchors::SharedFrame& in, const QString& name,
                                     QList<ExcelSheet> sheets)
{
    auto book = std::make_shared<ExcelWorkbook>(in->path() + u'/' + name, std::move(sheets));
    book->m_in = in;
    book->m_name = name;
    book->m_key = cacheKey(*in, name);
    // What any batch held of the old file is gone with it.
    ExcelBatch::forget(book->m_key);
    if (auto saved = book->save(); !saved)
        return saved;
    if (ExcelBatch* batch = g_currentBatch)
        batch->m_books.insert(book->m_key, book);
    return {};
}

DvResult<void> ExcelWorkbook::commit(const std::shared_ptr<ExcelWorkbook>& book)
{
    if (!book || !book->isDirty())
        return {};
    if (ExcelBatch* batch = g_currentBatch) {
        // The batch writes it at its end; make sure it is the batch's copy.
        auto& held = batch->m_books[book->m_key];
        // The lookup above makes an empty entry for an unknown key, as for a book opened before
        // the batch began; this fills it.
        if (held != book)
            held = book;
        return {};
    }
    return book->save();
}

ExcelBatch::ExcelBatch()
    : m_previous(g_currentBatch)
{
    g_currentBatch = this;
}

ExcelBatch::~ExcelBatch()
{
    (void)flush(); // flush logs each failed write with its file
    g_currentBatch = m_previous;
}

DvResult<void> ExcelBatch::flush()
{
    DvResult<void> result;
    // One failed book does not stop the others; it stays dirty. The order is that of the hash, so
    // which failure counts as the first is not fixed.
    for (const auto& book : std::as_const(m_books)) {
        if (!book->isDirty())
            continue;
        auto saved = book->save();
        if (!saved) {
            LogExcelError(book->path(), saved.error());
            if (result)
                result = saved;
        }
    }
    return result;
}

ExcelBatch* ExcelBatch::current() { return g_currentBatch; }

const QString& ExcelBatch::keyOf(const QString& path)
{
    // Rows are appended to one file over and over; a relative path is not kept, its key follows the working folder.
    if (path != m_lastPath || !QDir::isAbsolutePath(path)) {
        m_lastPath = path;
        m_lastKey = ExcelWorkbook::cacheKey(path);
    }
    return m_lastKey;
}

void ExcelBatch::forget(const QString& key)
{
    // Only the batches let go of the book; whoever still shares the pointer keeps it alive.
    for (ExcelBatch* b = g_currentBatch; b; b = b->m_previous)
        b->m_books.remove(key);
}

void LogExcelError(const QString& subject, const DvError& error) { WriteErrorLogFailure(subject, error); }
