// What a list shows of an entry, packed into one value of its row: read back as it was packed, and
// bytes that are no such value refused, never read beyond.
#include "search/searchshown.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

TEST(SearchShown, PackedValuesComeBackAsTheyWere)
{
    struct Case
    {
        qint64 archive;
        qint32 number;
        qint64 wallSeconds;
        qint32 kind;
        QString subject, sender, recipients;
    };
    const Case cases[] = {
        {61, 1, 1704099600, 2, u"Bestellung 0"_s, u"Kunde 0 <kunde0@example.invalid>"_s, {}},
        {1, 0x7FFFFFFF, -62135596800, 0, {}, {}, {}},
        {qint64(1) << 40, -1, 253402300799, 9, u"Grüße € Привет 日本"_s, u"\"Jörg\"\r\n"_s, u"a, b; c"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.subject.toStdString());
        const QByteArray packed =
            packSearchShown(c.archive, c.number, c.wallSeconds, c.kind, c.subject, c.sender, c.recipients);
        const auto back = unpackSearchShown(packed);
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(back->archive, c.archive);
        EXPECT_EQ(back->number, c.number);
        EXPECT_EQ(back->wallSeconds, c.wallSeconds);
        EXPECT_EQ(back->kind, c.kind);
        EXPECT_EQ(QString::fromUtf8(back->subject), c.subject);
        EXPECT_EQ(QString::fromUtf8(back->sender), c.sender);
        EXPECT_EQ(QString::fromUtf8(back->recipients), c.recipients);
    }
}

TEST(SearchShown, BytesThatAreNoSuchValueAreRefused)
{
    const QByteArray good = packSearchShown(5, 7, 1700000000, 2, u"Betreff"_s, u"Absender"_s, u"Empfänger"_s);
    QByteArray huge = good;
    huge[24] = huge[25] = huge[26] = huge[27] = char(0xFF); // the subject's length: 4 GiB
    QByteArray beyond = good;
    beyond[24] = char(8); // one byte more than the subject has
    const std::pair<const char*, QByteArray> cases[] = {
        {"nothing", {}},
        {"the numbers cut short", good.left(23)},
        {"a length cut short", good.left(26)},
        {"a text cut short", good.left(good.size() - 1)},
        {"a length beyond the end", huge},
        {"the lengths off by one", beyond},
        {"bytes left over", good + 'x'},
    };
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(unpackSearchShown(bytes).has_value());
    }
}

} // namespace
