/*
 * Writes and reads small files through TextStream and checks encoding, line ends, open modes and
 * error numbers. File contents are prepared and inspected as raw bytes through QFile, so a mistake
 * made alike in writing and reading cannot cancel itself out. Writing streams mostly live in an
 * inner block, because their destruction has to bring the data to disk before the file is looked
 * at. Failures come back as results with a number, and in some cases the German message is
 * compared too.
 */
#include "platform/fs/textstream.h"

#include "dvresult_assert.h"
#include "qstring_print.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// GoogleTest builds a new fixture for each test, so every test has its own folder, which
// QTemporaryDir removes afterwards.
class TextStreamTest : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    QString path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }

    static QByteArray bytes(const QString& p)
    {
        // Opened without QIODevice::Text, so CR LF arrives unchanged. A file that cannot be opened
        // looks the same as an empty one.
        QFile f(p);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    static void put(const QString& p, const QByteArray& data)
    {
        QFile f(p);
        // ASSERT_TRUE returns only from this helper, and the calling test goes on. WriteOnly
        // truncates, so a second put() replaces the content.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(data);
    }
};

TEST_F(TextStreamTest, AnsiWritesCp1252WithCrLf)
{
    const QString p = path("a.txt");
    {
        auto s = TextStream::CreateTextFile(p);
        ASSERT_OK(s);
        ASSERT_TRUE(s->WriteLine(u"Grüße €"));
        ASSERT_TRUE(s->Write(u"Łódź"));
        ASSERT_TRUE(s->Close());
    }
    // Ł and ź are not in the code page and become '?', while ó is F3. The literals are split
    // because a hex escape would take the following "e" or "d" as another digit.
    EXPECT_EQ(bytes(p), QByteArray("Gr\xFC\xDF"
                                   "e \x80\r\n?\xF3"
                                   "d?"));

    auto r = TextStream::OpenTextFile(p);
    ASSERT_OK(r);
    EXPECT_EQ(r->ReadLine().value(), QStringLiteral("Grüße €"));
    EXPECT_FALSE(r->AtEndOfStream());
    EXPECT_EQ(r->ReadLine().value(), QStringLiteral("?ód?"));
    EXPECT_TRUE(r->AtEndOfStream());
    const auto past = r->ReadLine();
    ASSERT_FALSE(past.has_value());
    // Reading past the end is an error and not an empty string, so it cannot be mistaken for an
    // empty line.
    EXPECT_EQ(past.error(), (DvError{62, QStringLiteral("Einlesen hinter Dateiende")}));
}

TEST_F(TextStreamTest, ReadsCrLfAndLfLines)
{
    const QString p = path("mixed.txt");
    put(p, "eins\r\nzwei\nhalb\rdrei\r\n\r\nletzte");
    auto r = TextStream::OpenTextFile(p);
    ASSERT_OK(r);
    QStringList lines;
    while (!r->AtEndOfStream())
        lines << r->ReadLine().value();
    // Only LF or CR LF ends a line; the lone CR stays inside "halb\rdrei". The two CR LF in a row
    // give the empty fourth line.
    EXPECT_EQ(lines, (QStringList{u"eins"_s, u"zwei"_s, u"halb\rdrei"_s, QString(), u"letzte"_s}));
    // Five lines were read, and the last counts although it has no line end.
    EXPECT_EQ(r->Line(), 6);

    // A final line end gives no extra empty line; ReadAll keeps the text as it is.
    put(p, "x\r\ny\r\n");
    auto all = TextStream::OpenTextFile(p);
    ASSERT_OK(all);
    EXPECT_EQ(all->ReadLine().value(), u"x"_s);
    EXPECT_EQ(all->ReadAll().value(), u"y\r\n"_s);
    EXPECT_TRUE(all->AtEndOfStream());
    EXPECT_ERR(all->ReadAll(), 62);
}

TEST_F(TextStreamTest, EmptyFileIsAtEnd)
{
    const QString p = path("empty.txt");
    put(p, {});
    auto r = TextStream::OpenTextFile(p);
    ASSERT_OK(r);
    EXPECT_TRUE(r->AtEndOfStream());
    EXPECT_ERR(r->ReadLine(), 62);
}

TEST_F(TextStreamTest, UnicodeIsUtf16LeWithBom)
{
    const QString p = path("u.txt");
    const QString text = QString::fromUcs4(U"Łódź \U0001F600");
    {
        auto s = TextStream::CreateTextFile(p, true, true);
        ASSERT_OK(s);
        ASSERT_TRUE(s->WriteLine(text));
    }
    const QByteArray raw = bytes(p);
    ASSERT_TRUE(raw.startsWith("\xFF\xFE"));
    // Two bytes of BOM, then two per UTF-16 unit: the text has 7 units, as the emoji is a
    // surrogate pair, and CR LF adds 2, so 2 + 2 * 9 = 20.
    EXPECT_EQ(raw.size(), 2 + 2 * (text.size() + 2));
    EXPECT_EQ(raw.mid(2, 2), QByteArray("\x41\x01", 2)); // Ł = U+0141, low byte first

    // Appending to the file adds no second BOM.
    {
        auto s = TextStream::OpenTextFile(p, TextStream::ForAppending, false, TextStream::TristateTrue);
        ASSERT_OK(s);
        ASSERT_TRUE(s->WriteLine(u"zwei"));
    }
    {
        // TristateUseDefault has to take the encoding from the existing file; single-byte text
        // appended here would spoil the third line read below.
        auto s = TextStream::OpenTextFile(p, TextStream::ForAppending, false, TextStream::TristateUseDefault);
        ASSERT_OK(s);
        ASSERT_TRUE(s->WriteLine(u"drei"));
    }
    for (auto format : {TextStream::TristateTrue, TextStream::TristateUseDefault}) {
        auto r = TextStream::OpenTextFile(p, TextStream::ForReading, false, format);
        ASSERT_OK(r);
        EXPECT_EQ(r->ReadLine().value(), text);
        EXPECT_EQ(r->ReadLine().value(), u"zwei"_s);
        EXPECT_EQ(r->ReadLine().value(), u"drei"_s);
        EXPECT_TRUE(r->AtEndOfStream());
    }
}

TEST_F(TextStreamTest, OpenModesAndFailures)
{
    const QString p = path("log.txt");
    EXPECT_ERR(TextStream::OpenTextFile(p), 53);
    // Appending does not create the file unless the third argument is true, as it is further down.
    EXPECT_ERR(TextStream::OpenTextFile(p, TextStream::ForAppending), 53);
    // A missing folder is told apart from a missing file: 76 instead of 53.
    EXPECT_EQ(TextStream::OpenTextFile(path("nix/log.txt")).error(),
              (DvError{76, QStringLiteral("Pfad nicht gefunden")}));
    {
        auto s = TextStream::OpenTextFile(p, TextStream::ForAppending, true);
        ASSERT_OK(s);
        ASSERT_TRUE(s->WriteLine(u"1"));
    }
    {
        auto s = TextStream::OpenTextFile(p, TextStream::ForAppending);
        ASSERT_OK(s);
        ASSERT_TRUE(s->WriteLine(u"2"));
        EXPECT_ERR(s->ReadLine(), 54); // not open for reading
    }
    EXPECT_EQ(bytes(p), QByteArray("1\r\n2\r\n"));
    {
        // ForWriting drops the old content, so "neu" replaces both lines.
        auto s = TextStream::OpenTextFile(p, TextStream::ForWriting);
        ASSERT_OK(s);
        ASSERT_TRUE(s->Write(u"neu"));
    }
    EXPECT_EQ(bytes(p), QByteArray("neu"));

    EXPECT_EQ(TextStream::CreateTextFile(p, false).error(), (DvError{58, QStringLiteral("Datei existiert bereits")}));
    // The refused call must not have truncated the file.
    EXPECT_EQ(bytes(p), QByteArray("neu"));

    // Read-only holds even for root.
    QFile::setPermissions(p, QFile::ReadOwner);
    EXPECT_ERR(TextStream::CreateTextFile(p), 70);
    EXPECT_ERR(TextStream::OpenTextFile(p, TextStream::ForAppending), 70);
    EXPECT_EQ(TextStream::OpenTextFile(p).value().ReadAll().value(), u"neu"_s);

    EXPECT_ERR(TextStream::CreateTextFile(dir.path()), 75); // a folder
}

TEST_F(TextStreamTest, LargeWriteIsFlushedWhole)
{
    const QString p = path("big.txt");
    const QString line(1000, QLatin1Char('x'));
    {
        auto s = TextStream::CreateTextFile(p);
        ASSERT_OK(s);
        for (int i = 0; i < 200; ++i)
            ASSERT_TRUE(s->WriteLine(line));
    }
    // Each line is 1000 characters plus CR LF, 200400 bytes in all. Close() is not called, so the
    // destructor has to write out whatever is still buffered.
    EXPECT_EQ(bytes(p).size(), 200 * 1002);
}

} // namespace
