#pragma once

#include "platform/excel/exceldata.h"
#include "platform/fs/fileio.h"
#include "platform/fs/folderanchors.h"

#include <QHash>

#include <functional>
#include <memory>
#include <optional>

/**
 * @brief All sheets of one workbook file as text, held in memory.
 *
 * Opened through `open`, which hands out the cached copy while an `ExcelBatch`
 * is alive. Changes are written by `commit`: at once without a batch, at the
 * batch's end with one, so appending row after row never rewrites the file per row.
 * Without a batch every open reads the file anew: two record sets open on one
 * file at the same time hold separate copies, and the last to close wins.
 */
class ExcelWorkbook
{
public:
    ExcelWorkbook(QString path, QList<ExcelSheet> sheets);

    const QString& path() const { return m_path; }
    const QList<ExcelSheet>& sheets() const { return m_sheets; }
    ExcelSheet& sheet(int index) { return m_sheets[index]; }

    /** Column count of a sheet, counted once: record sets never widen a sheet. */
    int columnCount(int index) const { return m_widths.value(index); }

    /** Field names of a sheet as the record set sees them, made once: record sets never change the header. */
    const QStringList& fieldNames(int index);

    /** Index of the sheet, compared without regard to case; -1 when there is none. */
    int sheetIndex(const QString& name) const;

    bool isDirty() const { return m_dirty; }

    /** To be called before the first change: fails when the file could not be written back. */
    [[nodiscard]] DvResult<void> checkWritable();
    void markDirty() { m_dirty = true; }

    /** Writes the workbook now and clears the dirty mark. */
    [[nodiscard]] DvResult<void> save();

    /** Reads the file, or takes the copy the running batch holds. */
    [[nodiscard]] static DvResult<std::shared_ptr<ExcelWorkbook>> open(const QString& path);
    /**
     * open of the workbook `name` in the folder `in` holds: read from it without following a link,
     * written back through it, and kept by the folder's identity.
     */
    [[nodiscard]] static DvResult<std::shared_ptr<ExcelWorkbook>> open(const FolderAnchors::SharedFrame& in,
                                                                       const QString& name);

    /** Replaces the file with a new workbook of these sheets, written at once. */
    [[nodiscard]] static DvResult<void> create(const QString& path, QList<ExcelSheet> sheets);
    /** create of the workbook `name` in the folder `in` holds, as open takes it. */
    [[nodiscard]] static DvResult<void> create(const FolderAnchors::SharedFrame& in, const QString& name,
                                               QList<ExcelSheet> sheets);

    /** Writes a changed workbook now, or leaves it to the running batch. */
    [[nodiscard]] static DvResult<void> commit(const std::shared_ptr<ExcelWorkbook>& book);

    /** The key under which a path is cached. */
    static QString cacheKey(const QString& path);
    /** The key under which the workbook `name` in the frame's folder is cached: by the folder's identity. */
    static QString cacheKey(const FolderAnchors::Frame& in, const QString& name);

private:
    /** The file as it is now: read through the folder held where there is one. */
    FileSig sigNow() const;
    [[nodiscard]] static DvResult<std::shared_ptr<ExcelWorkbook>>
    openKeyed(const QString& key, const FileSig& sig,
              const std::function<DvResult<std::shared_ptr<ExcelWorkbook>>()>& read);

    QString m_path;
    QList<ExcelSheet> m_sheets;
    QList<int> m_widths;
    QList<QStringList> m_fieldNames;                // per sheet, filled on first use
    QString m_key;                                  // cacheKey of the path, or of the folder held and the name
    std::optional<FolderAnchors::SharedFrame> m_in; // the folder held, where it was opened through one
    QString m_name;                                 // the file's name in it
    FileSig m_sig;                                  // of the file as read or last written
    bool m_dirty = false;
    bool m_writableChecked = false;
};

/**
 * @brief Scope of one operation on workbooks.
 *
 * While it lives, each workbook path is read once and kept; changed workbooks are
 * written once, by `flush` or at the end of the scope. A write that fails at the
 * end is logged with the file as subject. Scopes nest: an inner scope shares the
 * copies the outer ones hold and writes those it used at its end.
 */
class ExcelBatch
{
public:
    ExcelBatch();
    ~ExcelBatch();
    ExcelBatch(const ExcelBatch&) = delete;
    ExcelBatch& operator=(const ExcelBatch&) = delete;

    /** Writes every changed workbook; the first failure is returned, each is logged. */
    [[nodiscard]] DvResult<void> flush();

    static ExcelBatch* current();

private:
    friend class ExcelWorkbook;
    /** Drops a workbook from every live batch, written or not. */
    static void forget(const QString& key);
    /** ExcelWorkbook::cacheKey, remembered for the last path asked. */
    const QString& keyOf(const QString& path);

    QHash<QString, std::shared_ptr<ExcelWorkbook>> m_books;
    QString m_lastPath;
    QString m_lastKey;
    ExcelBatch* m_previous = nullptr;
};

/** Puts the failure into LogErrNumber and LogErrText and writes one "Fehler:" entry. */
void LogExcelError(const QString& subject, const DvError& error);
