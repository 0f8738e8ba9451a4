/*
 * Gives the workbook tests a second opinion on a file and access to its raw records. One function
 * runs a Python script in a child process and parses the JSON it prints into the ExcelSheet type
 * the tests also get from XlsReader, so both results compare directly. Another evens out row
 * padding before such a comparison, and the last cuts a BIFF stream into records whose offsets let
 * a test patch the stream in place. The functions share no state.
 */
#include "excel_support.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>

namespace exceltest {

namespace {

// Text cells as they are; anything else marked, so a number never passes for text.
const char* const kXlrdScript = R"(
import sys, json, xlrd
book = xlrd.open_workbook(sys.argv[1])
out = []
for sheet in book.sheets():
    rows = []
    for r in range(sheet.nrows):
        row = []
        for cell in sheet.row(r):
            if cell.ctype == xlrd.XL_CELL_TEXT:
                row.append(cell.value)
            elif cell.ctype in (xlrd.XL_CELL_EMPTY, xlrd.XL_CELL_BLANK):
                row.append("")
            else:
                row.append("#type%d:%r" % (cell.ctype, cell.value))
        rows.append(row)
    out.append({"name": sheet.name, "rows": rows})
sys.stdout.write(json.dumps(out))
)";

QString python()
{
    // The distribution's interpreter carries python3-xlrd; a user-level one may not.
    if (QFileInfo::exists(QStringLiteral("/usr/bin/python3")))
        return QStringLiteral("/usr/bin/python3");
    return QStandardPaths::findExecutable(QStringLiteral("python3"));
}

} // namespace

XlrdResult readWithXlrd(const QString& path)
{
    XlrdResult result;
    QProcess process;
    process.start(python(), {QStringLiteral("-c"), QString::fromUtf8(kXlrdScript), path});
    // A failed start, a run beyond 60 seconds, a crash and a Python exception end here with ok
    // still false; error holds whatever reached stderr and may be empty.
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        result.error = QString::fromUtf8(process.readAllStandardError());
        return result;
    }
    const QJsonDocument doc = QJsonDocument::fromJson(process.readAllStandardOutput());
    for (const QJsonValue& sheetValue : doc.array()) {
        ExcelSheet sheet;
        sheet.name = sheetValue[QStringLiteral("name")].toString();
        for (const QJsonValue& rowValue : sheetValue[QStringLiteral("rows")].toArray()) {
            QStringList row;
            for (const QJsonValue& cell : rowValue.toArray())
                row.append(cell.toString());
            sheet.rows.append(row);
        }
        result.sheets.append(sheet);
    }
    result.ok = true;
    return result;
}

QList<QStringList> trimmed(const ExcelRows& rows)
{
    QList<QStringList> out;
    for (QStringList row : rows) {
        // {"a", "", "b", ""} becomes {"a", "", "b"}; a row of empty cells shrinks to an empty list
        // but keeps its place.
        while (!row.isEmpty() && row.last().isEmpty())
            row.removeLast();
        out.append(row);
    }
    return out;
}

QList<BiffRecord> records(const QByteArray& stream)
{
    QList<BiffRecord> out;
    qsizetype pos = 0;
    // A length that runs past the end gives shorter data and ends the loop; a tail under four
    // bytes is dropped.
    while (pos + 4 <= stream.size()) {
        // Little-endian; the quint8 casts keep bytes from 0x80 up from being sign-extended.
        const auto u16 = [&](qsizetype at) { return quint16(quint8(stream[at]) | (quint8(stream[at + 1]) << 8)); };
        const quint16 type = u16(pos);
        const quint16 len = u16(pos + 2);
        out.append({type, pos, stream.mid(pos + 4, len)});
        pos += 4 + len;
    }
    return out;
}

} // namespace exceltest
