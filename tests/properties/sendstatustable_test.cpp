/*
 * Checks the table that maps send status codes to an error flag, an English text and a German
 * text. The table is one flat list with three values per code, and entry() reads a code's triple
 * from it. InitSendStatusTable has to run first; before that, entry() yields invalid values.
 */
#include "properties/sendstatustable.h"

#include "qstring_print.h"

#include <gtest/gtest.h>

TEST(SendStatusTable, FilledLayout)
{
    SendStatusTable table;
    table.InitSendStatusTable();
    ASSERT_EQ(table.values.size(), 300);
    // Code c occupies positions 3c to 3c + 2, so code 0 sits at 0 to 2 and code 99 at 297 to 299.
    EXPECT_EQ(table.values[0], QVariant(false));
    EXPECT_EQ(table.values[1], QVariant(QStringLiteral("sent")));
    EXPECT_EQ(table.values[2], QVariant(QStringLiteral("versendet")));
    EXPECT_EQ(table.values[297], QVariant(true));
    EXPECT_EQ(table.values[298], QVariant(QStringLiteral("Bestätigung")));
    EXPECT_EQ(table.values[299], QVariant(QStringLiteral("Bestätigung")));
    for (int i = 0; i < 300; ++i) {
        if (i % 3 == 0)
            EXPECT_EQ(table.values[i].typeId(), QMetaType::Bool) << i;
        else
            EXPECT_FALSE(table.values[i].toString().isEmpty()) << i;
    }
}

TEST(SendStatusTable, Entries)
{
    SendStatusTable table;
    table.InitSendStatusTable();
    struct Row
    {
        int code;
        bool isError;
        QString english;
        QString german;
    };
    // Texts are compared exactly: the trailing space of code 50 and the leading one of code 70
    // belong to them, and some codes carry German in both languages.
    const QList<Row> rows = {
        {0, false, "sent", "versendet"},
        {1, true, "unknown error", "unbekannter Fehler"},
        {14, true, "Kanal nicht verfügbar", "Kanal nicht verfügbar"},
        {50, true, "error at end of fax ", "Faxende fehlerhaft"},
        {70, true, "Broadcast Not File", " Rundsendedatei fehlt"},
        {72, false, "Document", "Dokument"},
        {76, false, "Auftrag", "Auftrag"},
        {97, true, "Dateianhänge", "Dateianhänge"},
        {98, true, "Passwort für Verschlüsselung", "Passwort für Verschlüsselung"},
    };
    for (const auto& r : rows) {
        const SendStatusEntry e = table.entry(r.code);
        EXPECT_EQ(e.isError, QVariant(r.isError)) << r.code;
        EXPECT_EQ(e.english.toString(), r.english) << r.code;
        EXPECT_EQ(e.german.toString(), r.german) << r.code;
    }
    // Counting over the whole table catches a flipped flag in a code not listed above. An invalid
    // flag would count as "no error" as well.
    int notErrors = 0;
    for (int code = 0; code < 100; ++code)
        notErrors += table.entry(code).isError.toBool() ? 0 : 1;
    EXPECT_EQ(notErrors, 8);
}

TEST(SendStatusTable, CodesWithoutRowGiveEmptyValues)
{
    SendStatusTable table;
    for (int code : {0, 99}) // not yet filled
        EXPECT_FALSE(table.entry(code).isError.isValid()) << code;
    table.InitSendStatusTable();
    // -1 and 100 lie just outside the table; the other two are the ends of the signed 16-bit
    // range.
    for (int code : {-1, 100, 32767, -32768}) {
        const SendStatusEntry e = table.entry(code);
        EXPECT_FALSE(e.isError.isValid()) << code;
        EXPECT_FALSE(e.english.isValid()) << code;
        EXPECT_FALSE(e.german.isValid()) << code;
    }
}

TEST(SendStatusTable, RebuildGivesTheSameValues)
{
    SendStatusTable table;
    table.InitSendStatusTable();
    const QVariantList first = table.values;
    // The write detaches the list from first, which keeps the old values. Filling again must
    // replace the list, not append to it, or 600 values would be compared with 300.
    table.values[1] = QStringLiteral("changed");
    table.InitSendStatusTable();
    EXPECT_EQ(table.values, first);
}
