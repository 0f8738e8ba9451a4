/*
 * Checks what sessions of differing rights may do in one demo archive tree. The matrix test runs
 * one operation per row under a fresh logon and compares a single number, which code() gets by
 * folding a result to 0 or its error number, while treeDigest() compares the tree on disk around
 * each refusal. Its rows share the tree and run in order, so what a permitted row writes is there
 * for the rows after it. The other tests look at what listings and rights masks show an ordinary
 * user, and at the RecordFile calls that patch archive.dir by record number.
 */
#include "fixture.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <functional>

using Rights = DemoFixture;

namespace {
// Hashes each path and then that file's bytes into one SHA-1. Folders are listed too, so an empty
// folder made or removed changes the digest; opening one as a file fails, and only its path
// counts. Times and modes are not covered.
QByteArray treeDigest(const QString& root)
{
    QStringList files;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    // The iterator promises no order, so without the sort two digests of the same tree could
    // differ.
    files.sort();
    QCryptographicHash h(QCryptographicHash::Sha1);
    for (const QString& f : files) {
        // The path goes in ahead of the bytes, so a rename shows even when no content changed.
        h.addData(f.toUtf8());
        QFile file(f);
        if (file.open(QIODevice::ReadOnly))
            h.addData(file.readAll());
    }
    return h.result();
}

// Success becomes 0, the same 0 a row writes in expect, so permitted and refused operations share
// one comparison.
template <typename T>
int code(const DvResult<T>& r)
{
    return r ? 0 : r.error().number;
}
} // namespace

TEST_F(Rights, MatrixOfSessionsArchivesAndOperations)
{
    const QString own[] = {QString(), tree.adminIn, tree.archiveRoot + QStringLiteral("/user/0000001B/in"),
                           tree.archiveRoot + QStringLiteral("/user/0000001C/in")};
    const QString sysFolder = tree.archiveRoot + QStringLiteral("/SYSTEM/DORVAN/DVGRAB");
    using Op = std::function<int(DvServer&, const QString&)>;
    const Op read = [](DvServer& s, const QString& k) { return code(s.GetArchive(k)); };
    // Returns the number of the first step that fails. A row therefore fixes which error comes
    // out, not whether opening, creating, setting or saving raised it.
    const Op create = [](DvServer& s, const QString& k) {
        auto a = s.GetArchive(k);
        if (!a)
            return a.error().number;
        auto it = a->NewItem(DvKind::EMail);
        if (!it)
            return it.error().number;
        if (auto r = it->SetSubject(QStringLiteral("neu")); !r)
            return r.error().number;
        return code(it->Save());
    };
    // Works on entry 0. The rows that expect a refusal in the common archive need that entry to
    // stay the administrator's, whatever earlier rows added to the folder.
    const Op changeFirst = [](DvServer& s, const QString& k) {
        auto a = s.GetArchive(k);
        if (!a)
            return a.error().number;
        auto it = a->Items()->Item(0);
        if (!it)
            return it.error().number;
        if (auto r = it->SetSubject(QStringLiteral("geändert")); !r)
            return r.error().number;
        return code(it->Save());
    };
    // The one row using this expects a refusal, so entry 0 is still there for the rows that
    // follow.
    const Op deleteFirst = [](DvServer& s, const QString& k) {
        auto a = s.GetArchive(k);
        if (!a)
            return a.error().number;
        auto it = a->Items()->Item(0);
        if (!it)
            return it.error().number;
        return code(it->Delete());
    };
    const Op createSub = [](DvServer& s, const QString& k) {
        auto a = s.GetArchive(k);
        if (!a)
            return a.error().number;
        return code(a->CreateSubArchive(QStringLiteral("Unterarchiv")));
    };
    // Add() alone stores nothing, so the operation goes on to Save() to reach the write itself.
    const Op addRule = [](DvServer& s, const QString& k) {
        auto a = s.GetArchive(k);
        if (!a)
            return a.error().number;
        auto r = a->Rules()->Add(QStringLiteral("Regel"));
        if (!r)
            return r.error().number;
        return code(r->Save());
    };
    // 0x1B is the ordinary user's number, seen as 0000001B in his folder name. The operation ends
    // without Save(), and later rows count on entry 0 still not being his.
    const Op setOwner = [](DvServer& s, const QString& k) {
        auto a = s.GetArchive(k);
        if (!a)
            return a.error().number;
        auto it = a->Items()->Item(0);
        if (!it)
            return it.error().number;
        return code(it->SetField(DvFld::FldOwner, DvValue::fromInt(0x1B)));
    };

    // Sends a new mail that was never saved and has no subject or recipient; only the permission
    // to send is under test.
    const Op send = [](DvServer& s, const QString& k) {
        auto a = s.GetArchive(k);
        if (!a)
            return a.error().number;
        auto it = a->NewItem(DvKind::EMail);
        if (!it)
            return it.error().number;
        return code(it->AsEMailItem()->Send());
    };

    // who and opName only label a failure; login, key and op drive the row. An expect other than 0
    // is the exact error number and also switches on the check that no file changed.
    struct Row
    {
        const char* who;
        QString login;
        QString key;
        const char* opName;
        Op op;
        int expect;
    };
    const QString bIn = own[2], cIn = own[3];
    const QString common2024 = tree.vertrieb2024;
    // Two refusals are told apart: NoAccess when the archive itself does not open, NotPermitted
    // when it opens but the operation is refused. The ordinary user can open the root container,
    // so creating there gives NotPermitted, while a login without rights gets NoAccess from merely
    // reading it.
    const QList<Row> rows = {
        // Administrator: everything.
        {"admin", QStringLiteral("admin"), sysFolder, "read system", read, 0},
        {"admin", QStringLiteral("admin"), bIn, "create in other tree", create, 0},
        {"admin", QStringLiteral("admin"), tree.vertrieb, "change other's entry", changeFirst, 0},
        {"admin", QStringLiteral("admin"), tree.vertrieb, "set owner", setOwner, 0},
        // Ordinary user: own tree fully, common read/create/own entries, nothing else.
        {"bernd", QStringLiteral("bernd"), bIn, "create own", create, 0},
        {"bernd", QStringLiteral("bernd"), bIn, "sub-archive own", createSub, 0},
        {"bernd", QStringLiteral("bernd"), bIn, "rule own", addRule, 0},
        {"bernd", QStringLiteral("bernd"), tree.vertrieb, "read common", read, 0},
        {"bernd", QStringLiteral("bernd"), tree.vertrieb, "create common", create, 0},
        {"bernd", QStringLiteral("bernd"), tree.vertrieb, "change admin's entry", changeFirst, DvErr::NotPermitted},
        {"bernd", QStringLiteral("bernd"), tree.vertrieb, "delete admin's entry", deleteFirst, DvErr::NotPermitted},
        {"bernd", QStringLiteral("bernd"), tree.vertrieb, "sub-archive common", createSub, DvErr::NotPermitted},
        {"bernd", QStringLiteral("bernd"), tree.vertrieb, "rule common", addRule, DvErr::NotPermitted},
        {"bernd", QStringLiteral("bernd"), tree.vertrieb, "set owner", setOwner, DvErr::NotPermitted},
        {"bernd", QStringLiteral("bernd"), tree.adminIn, "read other user", read, DvErr::NoAccess},
        {"bernd", QStringLiteral("bernd"), sysFolder, "read system", read, DvErr::NoAccess},
        {"bernd", QStringLiteral("bernd"), QString(), "create in root container", create, DvErr::NotPermitted},
        {"bernd", QStringLiteral("bernd"), QString(), "sub-archive in root", createSub, DvErr::NotPermitted},
        // 0x200 withholds structure, 0x2000 rules.
        {"clara", QStringLiteral("clara"), cIn, "create own", create, 0},
        {"clara", QStringLiteral("clara"), cIn, "sub-archive own (0x200)", createSub, DvErr::NotPermitted},
        {"clara", QStringLiteral("clara"), cIn, "rule own (0x2000)", addRule, DvErr::NotPermitted},
        {"clara", QStringLiteral("clara"), cIn, "send (0x100000)", send, DvErr::NotPermitted},
        {"bernd", QStringLiteral("bernd"), bIn, "send", send, 0},
        // Rights 0 opens nothing.
        {"nobody", QStringLiteral("nobody"), tree.vertrieb, "read common", read, DvErr::NoAccess},
        {"nobody", QStringLiteral("nobody"), QString(), "read root", read, DvErr::NoAccess},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.who) + ": " + r.opName);
        DvServer s = logon(r.login);
        // Taken after the logon, so that nothing the logon may write is blamed on the operation.
        // Permitted rows skip the digest because they may change files.
        const QByteArray before = r.expect ? treeDigest(tree.root) : QByteArray();
        EXPECT_EQ(r.op(s, r.key), r.expect);
        if (r.expect) {
            EXPECT_EQ(treeDigest(tree.root), before) << "a refusal changed files";
        }
    }
}

// Reads the tree as one ordinary user: which archives are listed, which masks they carry, and
// whether display paths and type numbers lead to the same answers as folder keys.
TEST_F(Rights, WhatOrdinaryUsersSee)
{
    DvServer b = logon(QStringLiteral("bernd"));
    auto root = b.GetArchive(QString());
    ASSERT_OK(root);
    // The masks grow from place to place: 0x41 in the root, 0x49 in the common archive (0x08 more)
    // and 0xDB in his own (0x92 more). Restricted() holds for the first two and not for the last.
    EXPECT_EQ(root->AccessRights(), 0x41);
    EXPECT_TRUE(root->Restricted());
    EXPECT_EQ(root->Items()->Count(), 0);
    QStringList names;
    auto subs = root->SubArchives();
    for (int i = 0; i < subs->Count(); ++i)
        names << subs->Item(i)->DisplayName().value();
    EXPECT_FALSE(names.contains(QStringLiteral("System")));
    EXPECT_TRUE(names.contains(QStringLiteral("Allgemein")));
    EXPECT_TRUE(names.contains(QStringLiteral("Benutzer")));
    auto users = b.GetArchiveByType(1)->SubArchives();
    // The container of all users opens for him but lists a single child, his own. The assertion
    // also guards the Item(0) below.
    ASSERT_EQ(users->Count(), 1);
    EXPECT_EQ(users->Item(0)->DisplayName().value(), QStringLiteral("Bernd Berger"));
    EXPECT_EQ(b.GetArchiveByType(100)->AccessRights(), 0xDB);
    EXPECT_FALSE(b.GetArchiveByType(100)->Restricted());
    EXPECT_EQ(b.GetArchive(tree.vertrieb)->AccessRights(), 0x49);
    EXPECT_TRUE(b.GetArchive(tree.vertrieb)->Restricted());
    EXPECT_ERR(b.GetArchiveByType(14), DvErr::NoAccess);
    // A path of display names must end at the same folder as the key built from the user number.
    EXPECT_EQ(b.GetArchive(QStringLiteral("Archive/Benutzer/Bernd Berger/Eingang"))->ArchiveID().value(),
              tree.archiveRoot + QStringLiteral("/user/0000001B/in"));
    EXPECT_ERR(b.GetArchive(QStringLiteral("Archive/Benutzer/Anna Admin/Eingang")), DvErr::NoAccess);
    EXPECT_ERR(b.GetArchive(QStringLiteral("Archive/System")), DvErr::NoAccess);
    // A link in the common archive to the administrator's in box is not shown to him.
    auto commonSubs = b.GetArchiveByType(2)->SubArchives();
    for (int i = 0; i < commonSubs->Count(); ++i)
        EXPECT_NE(commonSubs->Item(i)->DisplayName().value(), QStringLiteral("Eingang Anna"));
    // Bernd may change his own entry in a common archive, not the administrator's.
    auto v = b.GetArchive(tree.vertrieb);
    // Entry 1 is his and entry 0 the administrator's. The subject is asserted first, so a changed
    // fixture order stops the test before it edits the wrong entry.
    auto his = v->Items()->Item(1);
    ASSERT_EQ(his->Subject().value(), QStringLiteral("Besuchsbericht Bernd"));
    ASSERT_OK(his->SetSubject(QStringLiteral("Besuchsbericht (ergänzt)")));
    ASSERT_OK(his->Save());
    ASSERT_OK(his->Delete());
    // Every session may read the user list.
    EXPECT_EQ(b.Users()->Count().value(), 3);
    // These logins succeed; it is the single call that is refused, with NotPermitted rather than
    // the NoAccess given for archives.
    EXPECT_ERR(logon(QStringLiteral("nobody")).Users(), DvErr::NotPermitted);
    EXPECT_ERR(logon(QStringLiteral("nobody")).Site(), DvErr::NotPermitted);
    EXPECT_ERR(logon(QStringLiteral("nobody")).Resources(), DvErr::NotPermitted);
}

// The record functions take a folder and a record number instead of an opened archive, so they
// need their own rights check. They report a missing right as NoArchive.
TEST_F(Rights, RecordPatchesNeedTheWriteRight)
{
    DvServer b = logon(QStringLiteral("bernd"));
    const QString dir = tree.vertrieb + QStringLiteral("/archive.dir");
    const QByteArray before = readBytes(dir);
    ArcRecord rec(QByteArrayView(before).first(430));
    EXPECT_EQ(RecordFile::WriteArcDirRecord(b, tree.vertrieb, 1, rec, false, false, true), ArcDirWrite::NoArchive);
    EXPECT_EQ(RecordFile::DeleteArcDirRecords(b, tree.vertrieb, 1, false), ArcDirDelete::NoArchive);
    EXPECT_EQ(readBytes(dir), before);
    // The patch was made from the file's own first 430 bytes, so equal content alone says little
    // about the write call; the side file must be absent too.
    EXPECT_FALSE(QFileInfo::exists(tree.vertrieb + QStringLiteral("/archivedir.bak")));
    // In his own tree the same user may rename a link record.
    const QString bTop = tree.archiveRoot + QStringLiteral("/user/0000001B");
    // The link is set up through the administrator's session, and only the rename below runs as
    // the ordinary user.
    ASSERT_OK(DemoBuilder::addLink(srv, bTop + QStringLiteral("/links"), tree.vertrieb, QStringLiteral("Vertrieb")));
    EXPECT_TRUE(RecordFile::UpdateArcDirRecord(b, bTop + QStringLiteral("/links"), tree.vertrieb,
                                               QStringLiteral("Vertrieb"), QStringLiteral("Verkauf")));
    auto links = b.GetArchive(bTop + QStringLiteral("/links"))->SubArchives();
    ASSERT_EQ(links->Count(), 1);
    EXPECT_EQ(links->Item(0)->DisplayName().value(), QStringLiteral("Verkauf"));
    EXPECT_TRUE(links->Item(0)->IsLink());
    // The link lies in his own tree but carries 0x49, the mask of the common archive it points to,
    // not the 0xDB of the folder holding it.
    EXPECT_EQ(links->Item(0)->AccessRights(), 0x49);
}
