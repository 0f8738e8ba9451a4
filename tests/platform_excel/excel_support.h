#pragma once

#include "platform/excel/exceldata.h"
#include "qstring_print.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace exceltest {

/** Sheets as an independent reader (python3-xlrd) sees them; text cells as they are, other kinds marked. */
struct XlrdResult
{
    bool ok = false;
    QString error;
    QList<ExcelSheet> sheets;
};
XlrdResult readWithXlrd(const QString& path);

/** Rows with trailing empty cells dropped, so readers that pad differently compare equal. */
QList<QStringList> trimmed(const ExcelRows& rows);

struct BiffRecord
{
    quint16 type;
    qsizetype offset; // of the record header in the stream
    QByteArray data;
};
/** Splits a BIFF stream into its records. */
QList<BiffRecord> records(const QByteArray& stream);

} // namespace exceltest
