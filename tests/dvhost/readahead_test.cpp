#include "dvhost/dvreadahead.h"
#include "fixture.h"

#include <QThread>

using ReadAhead = DemoFixture;

// Entries read ahead read as their own files: a broken file fails the copy as it does without, and
// a file another process replaced after it was read ahead is read again.
TEST_F(ReadAhead, EntriesReadAsTheirFilesBrokenOnesFailAlikeAndAChangeSinceIsSeen)
{
    auto from = archive(QStringLiteral("Archive/Allgemein/Vertrieb/2024/Q1"));
    auto to = archive(tree.vertrieb);
    ASSERT_OK(DemoBuilder::addMails(from, 5));
    auto items = from.Items();
    ASSERT_OK(items);
    ASSERT_EQ(items->Count(), 5);
    QStringList subjects;
    for (int i = 0; i < 5; ++i)
        subjects << items->Item(i)->Subject().value();
    const QString folder = from.ArchiveID().value();
    auto dataFile = [&](int i) -> QString {
        return folder + u'/' + DvInternal::entryBase(quint32(items->numbers().at(i))) + QStringLiteral(".001");
    };
    writeBytes(dataFile(1), QByteArrayLiteral("DVEF kaputt"));
    const auto broken = items->Item(1)->CopyTo(to, false); // without read-ahead, for comparison
    ASSERT_FALSE(broken.has_value());

    DvReadAhead ahead(*items);
    auto first = items->Item(0);
    ahead.prime(0, *first);
    QThread::msleep(100); // the reader has the rest by now (were it slower, the check below only proves less)
    auto other = logon(QStringLiteral("admin")).GetArchive(folder)->GetItem(items->numbers().at(3));
    ASSERT_OK(other);
    ASSERT_OK(other->SetSubject(QStringLiteral("Geändert von anderswo")));
    ASSERT_OK(other->Save());
    subjects[3] = QStringLiteral("Geändert von anderswo");

    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        auto item = i == 0 ? first : items->Item(i);
        ASSERT_OK(item);
        if (i > 0)
            ahead.prime(i, *item);
        auto copy = item->CopyTo(to, false);
        if (i == 1) {
            ASSERT_FALSE(copy.has_value());
            EXPECT_EQ(copy.error().number, broken.error().number);
            EXPECT_EQ(copy.error().text, broken.error().text);
            continue;
        }
        ASSERT_OK(copy);
        EXPECT_EQ(item->Subject().value(), subjects[i]);
        EXPECT_EQ(copy->Subject().value(), subjects[i]);
        const QByteArray src = readBytes(dataFile(i));
        const QByteArray dst = readBytes(tree.vertrieb + u'/' + DvInternal::entryBase(quint32(copy->RecordNumber()))
                                         + QStringLiteral(".001"));
        EXPECT_EQ(src.mid(32), dst.mid(32));
    }
}
