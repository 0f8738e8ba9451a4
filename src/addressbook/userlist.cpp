/*
 * Gathers the server's users into rows and writes them, sorted by name, to a CSV file or a
 * workbook sheet. ExportUserList drives the run: it clears an old cancel request, collects and
 * sorts the rows, opens the progress display and hands the rows to one of the two writers. Both
 * writers check for a cancel before a row, advance the shared counter in ctx.op and return how
 * many rows they wrote. The column names come from one header constant, so CSV and workbook agree
 * on names and order.
 */
#include "addressbook/userlist.h"

#include "common/addressformats.h"
#include "common/appcontext.h"
#include "common/errorlog.h"
#include "common/pathtext.h"
#include "common/progress.h"
#include "dvhost/dvarchive.h"
#include "dvhost/dvconstants.h"
#include "platform/core/errorlogport.h"
#include "platform/core/pump.h"
#include "platform/excel/excelrecordset.h"
#include "platform/excel/excelsheets.h"
#include "platform/excel/excelworkbook.h"
#include "platform/fs/filesystem.h"
#include "platform/fs/textstream.h"

#include <QFileInfo>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

const QString kSheet = u"Benutzer"_s;
// Both formats derive from this text: UserListHeaderLine swaps the ";" and UserListFieldNames
// splits at it, so a column name must not contain a semicolon.
const QString kHeaderText = u"\"Name\";\"UserID\";\"EMail\";\"UserDir\""_s;

int writeCsv(AppContext& ctx, const QList<UserRow>& rows, bool overwrite)
{
    const Settings& s = ctx.settings;
    const QString target = AddBackslash(s.CSVUserListPath) + s.CSVUserListForm;
    const QString sep = ctx.options.addressBook.UserCsvSeparator;
    // Append mode needs an existing file; without one the file is created even when overwrite is
    // off, and only then gets a header line.
    const bool append = !overwrite && QFileInfo::exists(target);
    auto stream = append ? TextStream::OpenTextFile(target, TextStream::ForAppending, false)
                         : TextStream::CreateTextFile(target, true);
    if (!stream) {
        WriteErrorLogFailure(target, stream.error());
        return 0;
    }
    if (!append)
        if (auto w = stream->WriteLine(UserListHeaderLine(sep)); !w) {
            WriteErrorLogFailure(target, w.error());
            return 0;
        }
    int written = 0;
    for (const UserRow& r : rows) {
        if (IsCancelRequested())
            break;
        // Nothing else here puts separators between the fields, so the flag is off for the last
        // field alone.
        const QString line = QuoteCsvField(r.name, true, sep) + QuoteCsvField(r.idText, true, sep)
                             + QuoteCsvField(r.address, true, sep) + QuoteCsvField(r.folder, false, sep);
        Pump::tick();
        if (auto w = stream->WriteLine(line); !w) {
            WriteErrorLogFailure(target, w.error());
            break;
        }
        ++written;
        ++ctx.op.ProgressMessagesDone;
        UpdateProgress(r.name, false, 2);
        Pump::tick();
    }
    // A failed close makes the result 0 even after successful row writes, because buffered rows
    // may not have reached the file.
    if (auto c = stream->Close(); !c) {
        WriteErrorLogFailure(target, c.error());
        return 0;
    }
    return written;
}

int writeWorkbook(AppContext& ctx, const QList<UserRow>& rows, bool overwrite)
{
    const Settings& s = ctx.settings;
    const QString target = AddBackslash(s.ExcelUserListPath) + s.ExcelUserListForm;
    ExcelBatch batch; // one read and one write of the workbook, however many rows
    // Prefers a copy of the configured template and builds a plain sheet only when that copy
    // fails.
    if (overwrite || !QFileInfo::exists(target)) {
        const QString sheet = AddBackslash(s.DesignPath) + ctx.options.mailArchive.templates.ExcelUserListSheet;
        if (!FileSystem::CopyFile(sheet, target, true))
            (void)CreateUserSheet(target); // a workbook not made fails the open below, which logs it
    }
    auto set = OpenExcelSheet(target, kSheet);
    if (!set)
        return 0;          // OpenExcelSheet has logged it
    (void)set->MoveLast(); // an empty sheet has no last row; AddNew appends all the same
    const QStringList& names = UserListFieldNames();
    int written = 0;
    for (const UserRow& r : rows) {
        if (IsCancelRequested())
            break;
        // A failure here ends the loop, but the rows added before it are still flushed and
        // counted.
        if (auto added = set->AddNew(names[0], r.name); !added) {
            WriteErrorLogFailure(target + u':' + kSheet, added.error());
            break;
        }
        // Names, numbers and folder paths fit any cell, in columns the sheet was made with.
        (void)set->Update(names[1], r.idText);
        (void)set->Update(names[2], r.address);
        (void)set->Update(names[3], r.folder);
        (void)set->MoveNext();
        ++written;
        ++ctx.op.ProgressMessagesDone;
        UpdateProgress(r.idText, false, 2);
        Pump::tick();
    }
    (void)set->Close(); // inside the batch this only hands the book over
    // The batch logs a workbook it could not write; then no row reached the file.
    if (!batch.flush())
        return 0;
    return written;
}

} // namespace

QString UserFolder(const QString& rootFolder, qint32 id)
{
    // ID 26 gives the root, a separator, "0000001A" and a closing separator.
    return AddBackslash(AddBackslash(rootFolder) + FormatHexId(id));
}

QString UserRootFolder(const AppContext& ctx)
{
    auto root = ctx.session.DvSession.GetArchiveByType(1);
    return root ? root->ArchiveID().value_or(QString()) : QString();
}

QList<UserRow> CollectUsers(const AppContext& ctx, bool letEventsRun)
{
    QList<UserRow> rows;
    auto users = ctx.session.DvSession.Users();
    const QString root = UserRootFolder(ctx);
    if (!users)
        return rows;
    const int n = users->Count().value_or(0);
    rows.reserve(n);
    for (int i = 0; i < n; ++i) {
        if (letEventsRun)
            Pump::tick();
        // A user that cannot be fetched is left out, so the list may be shorter than the count.
        auto e = users->Item(i);
        if (!e)
            continue;
        UserRow r;
        r.name = e->Name();
        r.id = e->ID();
        r.idText = FormatHexId(r.id);
        r.address = e->Address();
        // Without a root the folder stays empty; UserFolder would otherwise build a path from the
        // ID alone.
        r.folder = root.isEmpty() ? QString() : UserFolder(root, r.id);
        rows.append(r);
    }
    return rows;
}

const QStringList& UserListFieldNames()
{
    // Built once, on first use. Each part loses its first and last character, the quotes: the 8
    // characters of "UserID" with quotes become the 6 from index 1. writeWorkbook relies on the
    // order, index 0 being the name.
    static const QStringList names = [] {
        QStringList out;
        for (const QString& part : kHeaderText.split(u';'))
            out << part.mid(1, part.size() - 2);
        return out;
    }();
    return names;
}

QString UserListHeaderLine(const QString& separator)
{
    QString line = kHeaderText;
    line.replace(u";"_s, separator);
    return line;
}

int ExportUserList(AppContext& ctx, int format, bool overwrite)
{
    // Must come before collecting: a request left from an earlier run would stop the writer at its
    // first row, while one made during collecting still counts.
    ResetCancelRequest();
    QList<UserRow> rows = CollectUsers(ctx, true);
    // Names equal but for case keep the collection's order. The comparison goes by character code,
    // so "Ärger" sorts after "Zorn".
    std::stable_sort(rows.begin(), rows.end(),
                     [](const UserRow& a, const UserRow& b) { return a.name.toLower() < b.name.toLower(); });
    ctx.op.ReportProfile.Messages = qint32(rows.size());
    InitMOXProgress(u"Benutzer-Liste"_s, 2, true, true);
    Pump::letEventsRun();
    int written = 0;
    switch (format) {
    case UserListFormat::Csv: written = writeCsv(ctx, rows, overwrite); break;
    case UserListFormat::Workbook: written = writeWorkbook(ctx, rows, overwrite); break;
    default:
        WriteErrorLog(u"Benutzer-Liste"_s, DvErr::InvalidValue,
                      QString(u"Unbekanntes Exportformat "_s + QString::number(format) + u", nichts geschrieben"_s), 0);
        break;
    }
    CloseProgress();
    return written;
}
