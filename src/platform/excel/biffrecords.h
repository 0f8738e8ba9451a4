#pragma once

#include <QtGlobal>

/** Record types of the Excel 97–2003 workbook stream (BIFF8) that the writer and the reader know. */
namespace BiffRecord {
enum : quint16
{
    // Every substream: a workbook's globals, each sheet
    Bof = 0x0809,
    Eof = 0x000A,
    Continue = 0x003C, // the rest of a record longer than 8224 bytes

    // Workbook globals
    FilePass = 0x002F, // the workbook is encrypted
    DateMode = 0x0022, // dates count from 1904
    Codepage = 0x0042,
    Window1 = 0x003D,
    Font = 0x0031,
    Format = 0x041E, // a number format
    Xf = 0x00E0,     // a cell format
    Style = 0x0293,
    BoundSheet = 0x0085, // a sheet's name and where its substream starts
    Sst = 0x00FC,        // the shared-string table
    ExtSst = 0x00FF,     // its index

    // A sheet's cells
    Dimensions = 0x0200,
    LabelSst = 0x00FD, // a shared string
    Label = 0x0204,    // a string in the cell record
    RString = 0x00D6,  // a string with formatting runs
    Number = 0x0203,
    Rk = 0x027E,    // a number packed into 32 bits
    MulRk = 0x00BD, // RK numbers of neighbouring cells
    BoolErr = 0x0205,
    Formula = 0x0006,
    String = 0x0207, // the text a formula gave
    Window2 = 0x023E,
};
} // namespace BiffRecord

/** The first eight bytes of an OLE2 compound file, the container of a workbook. */
constexpr char kOleSignature[] = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";
constexpr qsizetype kOleSignatureSize = 8;
/** The largest workbook file read: its streams' sizes are held in 31 bits. */
constexpr qint64 kMaxWorkbookFile = qint64(1) << 31;
