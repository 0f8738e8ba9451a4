// A copy whose source another run deletes or moves while the copy reads it: the copy is made whole,
// of what was there, or not at all, with an error that says the source went. Never a copy of the
// index fields alone, with no body, no attachment or no image.
#include "fixture.h"

#include "dvhost/dvbatch.h"
#include "platform/fs/faultseam.h"

#include <QDir>

#include <optional>

using namespace Qt::StringLiterals;
using VanishedSource = DemoFixture;

namespace {

QString folderOf(const DvArchive& a) { return a.ArchiveID().value_or(QString()); }

enum class Kind
{
    MailWithAttachment,
    FaxWithImage,
};

enum class Theirs
{
    Delete,
    Move,
};

const QString kBody = u"Der ganze Text der Nachricht, der mitkommen muss."_s;
const QByteArray kAttachment = QByteArray("Anhang-Inhalt ").repeated(64);

/** What a whole copy of the source holds, read through a session of its own. */
void expectWhole(const DvServer& reader, const QString& folder, qint32 number, Kind kind, const QString& subject)
{
    SCOPED_TRACE(QString(u"copy "_s + QString::number(number) + u" in "_s + folder).toStdString());
    auto a = reader.GetArchive(folder);
    ASSERT_OK(a);
    auto it = a->GetItem(number);
    ASSERT_OK(it);
    EXPECT_EQ(it->Subject().value_or(QString()), subject);
    if (kind == Kind::FaxWithImage) {
        auto fax = it->AsFaxItem();
        ASSERT_OK(fax);
        auto image = fax->ImagePath();
        ASSERT_OK(image);
        EXPECT_EQ(readBytes(*image), DemoBuilder::tinyTiff());
        return;
    }
    EXPECT_EQ(it->Field(DvFld::FldTextContent).value_or(DvValue()).toText(), kBody);
    auto atts = it->Attachments();
    ASSERT_OK(atts);
    ASSERT_EQ(atts->Count().value_or(-1), 1);
    EXPECT_EQ(atts->Item(0)->Data().value_or(QByteArray()), kAttachment);
}

} // namespace

TEST_F(VanishedSource, ACopyRacingADeleteOrMoveOfItsSourceIsWholeOrFailsAsGone)
{
    // The other run acts at each read our copy makes in the source folder in turn, until the copy
    // makes no more: every moment of the copy's reading is met once.
    struct Case
    {
        const char* name;
        Kind kind;
        Theirs theirs;
        bool ourMove;
        bool inBatch;
    };
    const Case cases[] = {
        {"copy, their delete", Kind::MailWithAttachment, Theirs::Delete, false, false},
        {"copy, their delete, in a batch", Kind::MailWithAttachment, Theirs::Delete, false, true},
        {"copy, their move", Kind::MailWithAttachment, Theirs::Move, false, false},
        {"copy, their move, in a batch", Kind::MailWithAttachment, Theirs::Move, false, true},
        {"move, their move", Kind::MailWithAttachment, Theirs::Move, true, false},
        {"move, their move, in a batch", Kind::MailWithAttachment, Theirs::Move, true, true},
        {"fax copy, their delete", Kind::FaxWithImage, Theirs::Delete, false, false},
        {"fax copy, their delete, in a batch", Kind::FaxWithImage, Theirs::Delete, false, true},
    };
    const QString attachment = m_tmp.path() + u"/anhang.txt"_s;
    const QString image = m_tmp.path() + u"/bild.tif"_s;
    writeBytes(attachment, kAttachment);
    writeBytes(image, DemoBuilder::tinyTiff());
    const DvServer other = logon(u"admin"_s);
    const DvServer reader = logon(u"admin"_s);
    DvArchive v = archive(tree.vertrieb);
    int row = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ++row;
        auto from = v.CreateSubArchive(u"{quelle%1}"_s.arg(row));
        auto to = v.CreateSubArchive(u"{ziel%1}"_s.arg(row));
        auto theirTo = v.CreateSubArchive(u"{fremd%1}"_s.arg(row));
        ASSERT_OK(from);
        ASSERT_OK(to);
        ASSERT_OK(theirTo);
        const QString source = folderOf(*from);
        int gone = 0, goneWhileRead = 0;
        bool metEveryRead = false;
        for (int k = 1; k <= 60 && !metEveryRead; ++k) {
            SCOPED_TRACE(k);
            const QString subject = u"Runde %1"_s.arg(k);
            auto made = from->NewItem(c.kind == Kind::FaxWithImage ? DvKind::Fax : DvKind::EMail);
            ASSERT_OK(made);
            ASSERT_OK(made->SetSubject(subject));
            if (c.kind == Kind::FaxWithImage) {
                ASSERT_OK(made->SetBodyFile(image));
            } else {
                ASSERT_OK(made->SetField(DvFld::FldTextContent, DvValue::fromText(kBody)));
                ASSERT_OK(made->Attachments()->Add(attachment));
            }
            ASSERT_OK(made->Save());
            const qint32 number = made->RecordNumber();
            auto item = from->GetItem(number);
            ASSERT_OK(item);

            int reads = 0;
            bool acting = false;
            FileIo::Faults f;
            f.beforeStepIn = [&](FileIo::FolderStep step, const QString& folder) {
                if (acting || step != FileIo::FolderStep::Read || QDir::cleanPath(folder) != source || ++reads != k)
                    return;
                acting = true; // their run reads the folder too
                auto theirs = other.GetArchive(source);
                ASSERT_OK(theirs);
                auto it = theirs->GetItem(number);
                ASSERT_OK(it);
                if (c.theirs == Theirs::Delete) {
                    ASSERT_OK(it->Delete());
                } else {
                    auto into = other.GetArchive(folderOf(*theirTo));
                    ASSERT_OK(into);
                    ASSERT_OK(it->CopyTo(*into, true));
                }
            };
            DvResult<DvItem> copied;
            QList<DvBatchFailure> deferred;
            {
                std::optional<DvBatch> batch;
                if (c.inBatch)
                    batch.emplace(srv);
                {
                    const FileIo::FaultScope faults(f);
                    copied = item->CopyTo(*to, c.ourMove);
                }
                if (batch) {
                    ASSERT_OK(batch->finish());
                    deferred = batch->takeFailures();
                }
            }
            metEveryRead = !acting;
            for (const DvBatchFailure& d : deferred)
                EXPECT_EQ(d.error.number, DvErr::ItemDeleted) << d.error.text.toStdString();
            if (!copied) {
                ++gone;
                EXPECT_EQ(copied.error().number, DvErr::ItemDeleted) << copied.error().text.toStdString();
                if (copied.error().text.startsWith(u"Quelle wurde inzwischen gelöscht oder verschoben: "_s))
                    ++goneWhileRead;
            } else if (deferred.isEmpty()) {
                expectWhole(reader, folderOf(*to), copied->RecordNumber(), c.kind, subject);
            } // else a move whose source went before its deferred delete: its copy is taken back
        }
        EXPECT_TRUE(metEveryRead) << "the copy kept reading";
        EXPECT_GT(gone, 0) << "no round met the source gone";
        EXPECT_GT(goneWhileRead, 0) << "no round met the source going while it was read";
        // Whatever a round left in our target or theirs is a whole entry, never an empty shell.
        srv.InvalidateAll();
        for (const DvArchive& a : {*to, *theirTo}) {
            auto items = reader.GetArchive(folderOf(a))->Items();
            ASSERT_OK(items);
            for (int i = 0; i < items->Count(); ++i) {
                auto it = items->Item(i);
                ASSERT_OK(it);
                expectWhole(reader, folderOf(a), it->RecordNumber(), c.kind, it->Subject().value_or(QString()));
            }
        }
    }
}
