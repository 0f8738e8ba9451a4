/*
 * Shared ground for the mail archive export tests: it fills a source archive with mails, faxes,
 * voice messages and address cards, exports them into a temporary folder and reads the written
 * files back. The add functions store entries in source and return their record numbers, which
 * writer() takes for single entries and exportAll() walks for the whole archive. The writer is
 * kept between calls until finish() ends it, so one test can make several separate exports. Input
 * files and output sit in sibling folders of one temporary directory.
 */
#pragma once

#include "common/appcontext.h"
#include "dvhost/dvconstants.h"
#include "dvhost/dvitem.h"
#include "dvhost/dvmime.h"
#include "mailarchive/mailarcwriter.h"
#include "platform/core/programfolders.h"
#include "recording_errorlog.h"

#include <QDir>
#include <QDirIterator>
#include <QTemporaryDir>

#include <optional>

#include "../dvhost/fixture.h"

/* Binds the result once, so expr runs a single time although it is tested and printed. It records
   a failure and carries on, which lets it stand in functions that return a value, where a fatal
   gtest assertion does not compile. */
#define EXPECT_OK(expr)                                                                                                \
    do {                                                                                                               \
        const auto& _r = (expr);                                                                                       \
        EXPECT_TRUE(_r.has_value()) << #expr << ": " << (_r ? std::string() : _r.error().text.toStdString());          \
    } while (0)

/** Compares a written file with tests/fixtures/mailarchive/<name>; MOX_UPDATE_GOLDEN=1 rewrites the fixture. */
inline void expectGolden(const QString& path, const QString& name)
{
    const QString golden = QStringLiteral(MOX_TEST_FIXTURES "/mailarchive/") + name;
    const QByteArray actual = readBytes(path);
    /* Comes before the rewrite, so a missing or empty output stops here and cannot replace the
       fixture. */
    ASSERT_FALSE(actual.isEmpty()) << path.toStdString();
    /* Only the variable's presence counts, so even MOX_UPDATE_GOLDEN=0 rewrites. The comparison
       below then reads back what was just written. */
    if (qEnvironmentVariableIsSet("MOX_UPDATE_GOLDEN")) {
        QDir().mkpath(QFileInfo(golden).path());
        writeBytes(golden, actual);
    }
    EXPECT_EQ(actual.toStdString(), readBytes(golden).toStdString()) << name.toStdString();
}

/** An archive "Export" in the demo tree, a destination folder and a writer over them. */
class MailArcFixture : public DemoFixture
{
protected:
    void SetUp() override
    {
        /* The base comes first, since the "Export" archive is created inside the tree it provides. */
        DemoFixture::SetUp();
        ctx.session.DvSession = srv;
        auto a = archive(common()).CreateSubArchive(QStringLiteral("Export"));
        ASSERT_OK(a);
        source = *a;
        dest = m_out.path() + QStringLiteral("/Archiv");
        QDir().mkpath(dest);
        /* Kept beside dest rather than in it, so input files do not turn up in files(). */
        QDir().mkpath(m_out.path() + QStringLiteral("/in"));
        options.DesignPath = ProgramFolders::installFolder() + QStringLiteral("/Designs");
        options.AddrExportFormat = 1;
    }

    /** A writer over source and dest with a fixed clock. */
    MailArcWriter& writer()
    {
        /* Built on the first call, so a test can still change options, source or dest after SetUp;
           once the writer exists, setTarget is not called again. */
        if (!m_writer) {
            m_writer.emplace(options, ctx.op, ctx.session.DvSession);
            m_writer->setTarget(source, dest);
            /* With the clock fixed, the time the writer takes from this seam is the same on each
               run, as comparison with stored files requires. */
            m_writer->seams().now = [] { return QDateTime(QDate(2024, 7, 1), QTime(10, 0, 0)); };
            m_writer->ResetMailArcTemplateFlags();
        }
        return *m_writer;
    }
    /* Does nothing without a writer. Resetting it makes the next writer() call build a new one
       from the current options, source and dest. */
    void finish()
    {
        if (m_writer) {
            (void)m_writer->finish();
            m_writer.reset();
        }
    }
    /* Ends with finish(), so an export after this call starts with a new writer. Entries already
       written through writer() beforehand belong to the same run. */
    void exportAll(int copyMode = 0)
    {
        auto items = source.Items();
        ASSERT_OK(items);
        for (quint32 k : items->numbers())
            writer().WriteMailArcEntry(k, copyMode);
        finish();
    }

    /* The path depends on the name alone, so using a name twice gives the same file. */
    QString inFile(const QString& name, const QByteArray& bytes)
    {
        const QString p = m_out.path() + QStringLiteral("/in/") + name;
        writeBytes(p, bytes);
        return p;
    }

    /* The defaults make a complete plain mail with a fixed date; a test sets just what it is
       about. Empty html, comment and smtp leave their fields unset instead of storing empty text. */
    struct MailSpec
    {
        QString subject = QStringLiteral("Angebot");
        QString from = QStringLiteral("verkauf@example.invalid");
        QString to = QStringLiteral("einkauf@example.invalid");
        QString text = QStringLiteral("Guten Tag,\r\nanbei das Angebot.");
        QString html;
        QString comment;
        QString smtp;
        QList<std::pair<QString, QByteArray>> attachments;
        qint32 sendStatus = 0;
        qint32 status = 0;
        QDateTime date = QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9));
    };

    qint64 addMail(const MailSpec& m)
    {
        auto it = source.NewItem(DvKind::EMail);
        EXPECT_TRUE(it.has_value());
        EXPECT_OK(it->SetSubject(m.subject));
        EXPECT_OK(it->SetField(DvFld::FldSender, DvValue::fromText(m.from)));
        EXPECT_OK(it->SetField(DvFld::FldReceiver, DvValue::fromText(m.to)));
        EXPECT_OK(it->SetField(DvFld::FldDate, DvValue::fromDateTime(m.date)));
        EXPECT_OK(it->SetField(DvFld::FldTextContent, DvValue::fromText(m.text)));
        EXPECT_OK(it->SetField(DvFld::FldStatus, DvValue::fromInt(m.status)));
        EXPECT_OK(it->SetField(DvFld::FldSendStatus, DvValue::fromInt(m.sendStatus)));
        /* Both HTML fields get the same text. */
        if (!m.html.isEmpty()) {
            EXPECT_OK(it->SetField(DvFld::FldHtmlContent, DvValue::fromText(m.html)));
            EXPECT_OK(it->SetField(DvFld::FldHtmlDisplayContent, DvValue::fromText(m.html)));
        }
        if (!m.comment.isEmpty())
            EXPECT_OK(it->SetField(DvFld::FldComment, DvValue::fromText(m.comment)));
        if (!m.smtp.isEmpty())
            EXPECT_OK(it->SetField(DvFld::FldSmtpHeader, DvValue::fromText(m.smtp)));
        /* Numbers the files on disk, att1, att2 and so on, while the part carries the name from
           the spec. Two attachments of the same name therefore keep separate files. */
        int n = 0;
        for (const auto& [name, bytes] : m.attachments)
            EXPECT_OK(it->Attachments()->AddPart(inFile(QStringLiteral("att%1").arg(++n), bytes), name,
                                                 QStringLiteral("application/octet-stream"), QString()));
        EXPECT_OK(it->Save());
        /* Read after Save(), once the entry has been stored. */
        return it->RecordNumber();
    }

    qint64 addFax(const QString& subject, const QString& comment = {}, qint32 sendStatus = 0)
    {
        auto it = source.NewItem(DvKind::Fax);
        EXPECT_TRUE(it.has_value());
        EXPECT_OK(it->SetSubject(subject));
        EXPECT_OK(it->SetField(DvFld::FldSender, DvValue::fromText(QStringLiteral("+49 221 4711"))));
        EXPECT_OK(it->SetField(DvFld::FldReceiver, DvValue::fromText(QStringLiteral("Einkauf"))));
        EXPECT_OK(it->SetField(DvFld::FldDate, DvValue::fromDateTime(QDateTime(QDate(2024, 6, 3), QTime(11, 30, 0)))));
        EXPECT_OK(it->SetField(DvFld::FldSendStatus, DvValue::fromInt(sendStatus)));
        if (!comment.isEmpty())
            EXPECT_OK(it->SetField(DvFld::FldComment, DvValue::fromText(comment)));
        EXPECT_OK(it->SetBodyFile(inFile(QStringLiteral("fax.tif"), DemoBuilder::tinyTiff())));
        EXPECT_OK(it->Save());
        return it->RecordNumber();
    }

    /* Dated 12:05, 35 minutes after the fax of addFax on the same day, so the two have a definite
       order by date. */
    qint64 addVoice(const QString& subject, const QString& comment = {})
    {
        auto it = source.NewItem(DvKind::Voice);
        EXPECT_TRUE(it.has_value());
        EXPECT_OK(it->SetSubject(subject));
        EXPECT_OK(it->SetField(DvFld::FldSender, DvValue::fromText(QStringLiteral("+49 89 1234"))));
        EXPECT_OK(it->SetField(DvFld::FldReceiver, DvValue::fromText(QStringLiteral("Zentrale"))));
        EXPECT_OK(it->SetField(DvFld::FldDate, DvValue::fromDateTime(QDateTime(QDate(2024, 6, 3), QTime(12, 5, 0)))));
        if (!comment.isEmpty())
            EXPECT_OK(it->SetField(DvFld::FldComment, DvValue::fromText(comment)));
        EXPECT_OK(it->SetBodyFile(inFile(QStringLiteral("voice.wav"), DemoBuilder::tinyWav())));
        EXPECT_OK(it->Save());
        return it->RecordNumber();
    }

    /* The values deliberately mix umlauts, double quotes, an ampersand and a line break,
       characters that need care when written into HTML. */
    qint64 addCard(const QString& subject, const QString& street = QStringLiteral("Hauptstraße 5"),
                   const QString& notes = QStringLiteral("Stammkunde\r\nseit 1998"))
    {
        auto it = source.NewItem(DvKind::Address);
        EXPECT_TRUE(it.has_value());
        /* Fields are set through this address view, but it is the underlying item that gets saved. */
        auto a = it->AsAddressItem();
        EXPECT_OK(a->SetSubject(subject));
        EXPECT_OK(a->SetDisplayName(subject));
        EXPECT_OK(a->SetFirstName(QStringLiteral("Jürgen")));
        EXPECT_OK(a->SetLastName(QStringLiteral("Müller \"Jupp\"")));
        EXPECT_OK(a->SetCompany(QStringLiteral("Müller & Söhne GmbH")));
        EXPECT_OK(a->SetStreet(street));
        EXPECT_OK(a->SetZipCode(QStringLiteral("50667")));
        EXPECT_OK(a->SetCity(QStringLiteral("Köln")));
        EXPECT_OK(a->SetCountry(QStringLiteral("Deutschland")));
        EXPECT_OK(a->SetEMail(QStringLiteral("einkauf@mueller.invalid")));
        EXPECT_OK(a->SetBirthday(QStringLiteral("05.03.1961")));
        EXPECT_OK(a->SetNotes(notes));
        EXPECT_OK(a->SetCategory(5));
        EXPECT_OK(it->Save());
        return it->RecordNumber();
    }

    /* Gives -1 when the entries can't be read, which keeps a failure apart from an empty archive's
       0. */
    int entryCount()
    {
        auto items = source.Items();
        return items ? items->Count() : -1;
    }

    /** Every file below dest, relative, sorted. */
    QStringList files() const
    {
        QStringList out;
        QDirIterator it(dest, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        /* Cuts off dest and the slash after it: dest/a/b.htm becomes a/b.htm. */
        while (it.hasNext())
            out << it.next().mid(dest.size() + 1);
        /* QDirIterator promises no order, so sorting is what makes the list comparable. */
        out.sort();
        return out;
    }
    /* Latin-1 maps each byte to one character, so nothing is lost, but a UTF-8 "ä" shows up as two
       characters. */
    QString text(const QString& relative) const { return QString::fromLatin1(readBytes(dest + u'/' + relative)); }

    /** The mail files received into a new archive `name` below source, as the server receives them. */
    void receiveInto(const QString& name, const QStringList& paths, DvArchive& list)
    {
        auto made = source.CreateSubArchive(name);
        ASSERT_OK(made);
        /* Handed out before reading starts. A fatal failure below leaves only this function, so
           callers wrap the call in ASSERT_NO_FATAL_FAILURE. */
        list = *made;
        /* Spans all the saves; finish() is called explicitly so that its result can be checked. */
        DvBatch batch(ctx.session.DvSession);
        MailItemsFromEml reader(paths, list);
        while (!reader.atEnd()) {
            auto item = reader.next();
            ASSERT_OK(item);
            ASSERT_OK(item->Save());
        }
        ASSERT_OK(batch.finish());
    }

    AppContext ctx;
    RecordingErrorLog log;
    DvArchive source;
    QString dest;
    MailArcExportOptions options;
    QTemporaryDir m_out;
    /* Declared last and so destroyed first, while the options, the context and the temporary
       folder still exist. */
    std::optional<MailArcWriter> m_writer;
};
