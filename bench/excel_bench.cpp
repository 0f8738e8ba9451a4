// Writes and re-reads 50,000 address rows as a workbook and compares the write
// with writing the same text as a CSV file. Run by hand.
#include "platform/excel/biffwriter.h"
#include "platform/excel/excelsheets.h"
#include "platform/text/cp1252.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>
#include <ctime>

namespace {

// Every rate and the check after re-reading rest on this number. Together with the header row it
// must stay within the 65,536 rows an .xls sheet can hold.
constexpr int kRows = 50000;

QList<QStringList> makeRows()
{
    QList<QStringList> rows;
    rows.reserve(kRows);
    // Taken from the same column list that main uses for the field names, so row[c] always belongs
    // to names[c].
    const int columns = int(AddressSheetColumns().size());
    for (int n = 0; n < kRows; ++n) {
        QStringList row;
        row.reserve(columns);
        for (int c = 0; c < columns; ++c) {
            // Mixes texts that repeat with texts that do not, which matters for a workbook's
            // string table. Names change per row, streets depend only on the column, and phone
            // numbers change with both: column 1 gets 1000001 in row 0 and 1000008 in row 1.
            switch (c % 5) {
            case 0: row.append(QStringLiteral("Müller-Lüdenscheidt %1").arg(n)); break;
            case 1: row.append(QStringLiteral("+49 221 %1").arg(1000000 + n * 7 + c)); break;
            case 2: row.append(QStringLiteral("Große Straße %1").arg(c)); break;
            case 3: row.append(QStringLiteral("user%1.col%2@example.de").arg(n).arg(c)); break;
            // Rows 0, 4, 8 and so on leave this column empty, so a quarter of these cells test how
            // blanks are written and read.
            default: row.append(n % 4 == 0 ? QString() : QStringLiteral("Köln")); break;
            }
        }
        rows.append(row);
    }
    return rows;
}

// Peak resident size since the last call, in MB (Linux keeps it in /proc/self/status; clear_refs resets it).
long peakMbSinceLast()
{
    // Stays 0 when the status file cannot be read, so a printed peak of 0 means no figure rather
    // than no memory.
    long peakKb = 0;
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith("VmHWM:"))
                peakKb = line.mid(6).trimmed().split(' ').first().toLong();
        }
    }
    // Must come after the reading above, which it would otherwise wipe out. The peak restarts at
    // the memory resident now, not at zero, so data still held counts in the next phase too. If
    // the reset fails, later figures also include earlier peaks.
    QFile reset(QStringLiteral("/proc/self/clear_refs"));
    if (reset.open(QIODevice::WriteOnly))
        reset.write("5");
    return peakKb / 1024;
}

// CPU time of the process: on a shared machine the wall clock also counts waiting for a core.
qint64 cpuNs()
{
    timespec t{};
    // Adds up all threads of this process, so work spread over several threads can exceed the wall
    // time.
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// For example, 2 s are 2e9 ns and give 25000 rows/s. A zero duration gives 0 instead of a division
// by zero.
double perSecond(qint64 ns) { return ns > 0 ? double(kRows) * 1e9 / double(ns) : 0.0; }

} // namespace

// The phases depend on their order: the re-read opens the workbook written by the record set, and
// the CSV time is the base of the ratios. Each memory reading also resets the peak for the phase
// after it.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QStringList& names = AddressSheetColumns();
    const QList<QStringList> rows = makeRows();
    const QString xls = dir.filePath(QStringLiteral("Adressbuch.xls"));
    const QString csv = dir.filePath(QStringLiteral("Adressbuch.csv"));
    const QString sheet = QStringLiteral("Adressen");

    QElapsedTimer timer;
    qint64 writeFillNs = 0;
    qint64 appendFillNs = 0;
    // Called as much for its reset as for its value: it keeps the peak of makeRows out of the
    // record set's figure.
    const long setupMb = peakMbSinceLast();

    // Record set: one open, AddNew and 25 updates per row, one write at the end.
    qint64 cpu = cpuNs();
    timer.start();
    (void)CreateAddressSheet(xls);
    {
        // Declared before the record set, so it outlives it: locals are destroyed in reverse
        // order.
        ExcelBatch batch;
        auto rs = OpenExcelSheet(xls, sheet);
        if (!rs) {
            std::fprintf(stderr, "open failed: %s\n", qPrintable(rs.error().text));
            return 1;
        }
        (void)rs->MoveLast();
        for (const QStringList& row : rows) {
            (void)rs->AddNew(names[0], row[0]);
            // Starts at 1 because AddNew has already been given column 0.
            for (int c = 1; c < names.size(); ++c)
                (void)rs->Update(names[c], row[c]);
        }
        (void)rs->Close();
        // Taken before the flush, to tell filling the rows from writing the file; writeNs below
        // includes both.
        writeFillNs = timer.nsecsElapsed();
        (void)batch.flush();
    }
    const qint64 writeNs = timer.nsecsElapsed();
    const qint64 writeCpu = cpuNs() - cpu;
    const qint64 xlsSize = QFileInfo(xls).size();
    const long writeMb = peakMbSinceLast();

    // AppendExcelRow per row, as the exports call it, inside one batch.
    const QString xls2 = dir.filePath(QStringLiteral("Adressbuch2.xls"));
    // Both clocks start before the sheet is created, as in the first phase, so the two ways of
    // writing are compared over the same steps.
    cpu = cpuNs();
    timer.restart();
    (void)CreateAddressSheet(xls2);
    {
        ExcelBatch batch;
        for (const QStringList& row : rows)
            (void)AppendExcelRow(xls2, sheet, names, row);
        appendFillNs = timer.nsecsElapsed();
        (void)batch.flush();
    }
    const qint64 appendNs = timer.nsecsElapsed();
    const qint64 appendCpu = cpuNs() - cpu;
    const long appendMb = peakMbSinceLast();

    // The file write alone: string table, records, compound file.
    ExcelSheet whole{sheet, {names}};
    // Adds the data rows below the header row already in the sheet, before the clock restarts, so
    // only the write is measured.
    whole.rows.append(rows);
    timer.restart();
    (void)BiffWriter::write(dir.filePath(QStringLiteral("direkt.xls")), {whole});
    const qint64 fileNs = timer.nsecsElapsed();
    const long fileMb = peakMbSinceLast();

    timer.restart();
    qint64 cells = 0;
    {
        auto rs = OpenExcelSheet(xls, sheet);
        if (!rs) {
            std::fprintf(stderr, "reopen failed: %s\n", qPrintable(rs.error().text));
            return 1;
        }
        // The time includes opening the workbook. Each field is fetched and tested, and one that
        // fails to read counts as empty, so a low cell total points to lost content.
        for ((void)rs->MoveFirst(); !rs->isEOF(); (void)rs->MoveNext()) {
            for (int c = 0; c < rs->fieldCount(); ++c)
                cells += rs->value(c).value_or(QString()).isEmpty() ? 0 : 1;
        }
        // The rates divide by kRows, so a different row count would make the read figure
        // meaningless; the run ends with exit code 1 instead.
        if (rs->RecordCount() != kRows) {
            std::fprintf(stderr, "read %d rows, expected %d\n", rs->RecordCount(), kRows);
            return 1;
        }
    }
    const qint64 readNs = timer.nsecsElapsed();
    const long readMb = peakMbSinceLast();

    cpu = cpuNs();
    timer.restart();
    {
        // The block closes the file before the time is taken, so data still in QFile's buffer is
        // written out within the measurement.
        QFile out(csv);
        if (!out.open(QIODevice::WriteOnly))
            return 1;
        // The return type is spelled out so that the joined bytes are built here; where Qt's
        // string builder is enabled, + yields an expression that refers to its parts.
        const auto line = [](const QStringList& fields) -> QByteArray {
            QString text;
            for (int i = 0; i < fields.size(); ++i) {
                if (i)
                    text += QLatin1Char(';');
                // An empty field leaves nothing between its separators, not a pair of quotes: a,
                // blank, b becomes "a";;"b".
                if (!fields[i].isEmpty())
                    text += QLatin1Char('"') + fields[i] + QLatin1Char('"');
            }
            return Cp1252::encode(text) + "\r\n";
        };
        out.write(line(names));
        for (const QStringList& row : rows)
            out.write(line(row));
    }
    const qint64 csvNs = timer.nsecsElapsed();
    const qint64 csvCpu = cpuNs() - cpu;

    std::printf("rows: %d x %lld columns, workbook %lld bytes, %lld non-empty cells read back\n", kRows,
                static_cast<long long>(names.size()), static_cast<long long>(xlsSize), static_cast<long long>(cells));
    std::printf("write (record set, one file write):  %8.0f rows/s  (%.3f s)\n", perSecond(writeNs), writeNs / 1e9);
    std::printf("write (AppendExcelRow in a batch):   %8.0f rows/s  (%.3f s)\n", perSecond(appendNs), appendNs / 1e9);
    std::printf("  rows into memory: record set %.3f s, AppendExcelRow %.3f s\n", writeFillNs / 1e9,
                appendFillNs / 1e9);
    // Comes from the separate direkt.xls run, so it indicates the share of the file write rather
    // than being a slice of the two times above.
    std::printf("  of which the file write alone:    %8.0f rows/s  (%.3f s)\n", perSecond(fileNs), fileNs / 1e9);
    std::printf("read  (open + walk all fields):      %8.0f rows/s  (%.3f s)\n", perSecond(readNs), readNs / 1e9);
    std::printf("write CSV, same text:                %8.0f rows/s  (%.3f s)\n", perSecond(csvNs), csvNs / 1e9);
    // Above 1 the workbook is slower than the CSV: 3 s against 0.5 s prints 6.00.
    std::printf("ratio workbook write / CSV write:    %.2f (AppendExcelRow: %.2f)\n", double(writeNs) / double(csvNs),
                double(appendNs) / double(csvNs));
    std::printf("ratio in CPU time:                   %.2f (AppendExcelRow: %.2f)\n", double(writeCpu) / double(csvCpu),
                double(appendCpu) / double(csvCpu));
    std::printf("peak memory (MB): rows made %ld; record set %ld, AppendExcelRow %ld, file write %ld, read %ld\n",
                setupMb, writeMb, appendMb, fileMb, readMb);
    return 0;
}
