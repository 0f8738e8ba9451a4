// Random damage to an archive's files: every reader a pane, the property pane and the mail
// opening use must answer (an error is fine) and never crash or read out of bounds. The
// sanitizer builds make the last part strict; a fixed seed keeps a failure reproducible.
#include "common/appcontext.h"
#include "dvhost/dvmime.h"
#include "panes/panereader.h"
#include "properties/itemproprows.h"
#include "properties/sendstatustable.h"

#include <QDirIterator>
#include <QRandomGenerator>

#include "../dvhost/fixture.h"

namespace {

using Files = QMap<QString, QByteArray>;

Files snapshot(const QString& folder)
{
    Files files;
    QDirIterator it(folder, QDir::Files);
    while (it.hasNext()) {
        const QString path = it.next();
        files[path] = readBytes(path);
    }
    return files;
}

void restore(const QString& folder, const Files& files)
{
    QDirIterator it(folder, QDir::Files);
    while (it.hasNext()) {
        const QString path = it.next();
        if (!files.contains(path))
            QFile::remove(path);
    }
    for (auto f = files.begin(); f != files.end(); ++f)
        writeBytes(f.key(), f.value());
}

/** One of five kinds of damage: bytes changed, cut short, junk appended, 0xFF or zero runs. */
QByteArray damaged(QByteArray b, QRandomGenerator& rng)
{
    auto at = [&](int room) { return int(rng.bounded(int(b.size()) - room)); };
    switch (rng.bounded(5)) {
    case 0:
        for (int n = 1 + int(rng.bounded(20)); n > 0 && !b.isEmpty(); --n)
            b[at(0)] = char(rng.bounded(256));
        break;
    case 1: b.truncate(int(rng.bounded(int(b.size()) + 1))); break;
    case 2:
        for (int n = int(rng.bounded(600)); n > 0; --n)
            b.append(char(rng.bounded(256)));
        break;
    case 3: // lengths and counts that claim far more than the file holds
        for (int n = 1 + int(rng.bounded(4)); n > 0 && b.size() > 4; --n)
            b.replace(at(4), 4, QByteArray(4, char(0xFF)));
        break;
    default:
        for (int n = 1 + int(rng.bounded(4)); n > 0 && b.size() > 8; --n)
            b.replace(at(8), 8, QByteArray(8, '\0'));
        break;
    }
    return b;
}

} // namespace

TEST_F(DemoFixture, EveryReaderSurvivesRandomDamage)
{
    AppContext ctx;
    ctx.session.DvSession = srv;
    const QString folder = tree.adminIn; // every message kind, attachments, a link
    const Files original = snapshot(folder);
    const QStringList names = original.keys();
    ASSERT_GT(names.size(), 5);
    QRandomGenerator rng(4711);
    const SendStatusTable sendStatus;
    for (int round = 0; round < 200; ++round) {
        restore(folder, original);
        QStringList touched;
        for (int n = 1 + int(rng.bounded(3)); n > 0; --n) {
            const QString path = names[int(rng.bounded(int(names.size())))];
            writeBytes(path, damaged(readBytes(path), rng));
            touched << QFileInfo(path).fileName();
        }
        SCOPED_TRACE("round " + std::to_string(round) + ": " + touched.join(u", ").toStdString());
        srv.Invalidate(folder);
        const auto archive = srv.GetArchive(folder);
        if (!archive)
            continue;
        ArchivePaneTable table;
        PaneReader::ReadMessages(table, *archive, {});
        const auto items = archive->Items();
        if (!items)
            continue;
        EXPECT_LE(table.ItemCount, items->Count());
        for (int k = 0; k < items->Count(); ++k) {
            (void)items->Index(k);
            const auto item = items->Item(k);
            if (!item)
                continue;
            (void)MessageItemPropRows(ctx.session.DvSession, *item, sendStatus);
            (void)EmlFromMailItem(*item);
            if (const auto atts = item->Attachments())
                for (int j = 0; j < atts->Count().value_or(0); ++j)
                    if (const auto att = atts->Item(j))
                        (void)att->Name();
        }
    }
    // Reading never wrote: the undamaged files read as before.
    restore(folder, original);
    srv.Invalidate(folder);
    ArchivePaneTable table;
    PaneReader::ReadMessages(table, archive(folder), {});
    EXPECT_EQ(table.ItemCount, archive(folder).Items()->Count());
    EXPECT_EQ(snapshot(folder), original);
}
