// Store benchmark: 5,000 realistic EML mails (about 67 MB, one in five with an attachment), each read
// and saved as an entry through the object API in one store batch, against "cp -r" + "sync" of the
// same files. Alternating rounds, each into a fresh archive; medians. Run by hand:
// bench_store_bench [mails] [rounds] [syncfs|writeout] (default 5000, 3, the batch's default way to
// sync). Goal: at most 3 times cp -r + sync.
#include "benchtree.h"
#include "dvhost/dvmime.h"

// Also builds against a tree from before the store batch, for the "before" figure of the same run.
#if __has_include("dvhost/dvbatch.h")
#include "dvhost/dvbatch.h"
#define STORE_BENCH_BATCH 1
#endif

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <cstdio>
#include <sys/resource.h>

namespace {

double cpuSeconds()
{
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double g_cpu = 0; // CPU time of the store rounds, all of them

const char* const kWords[] = {"Angebot", "Lieferung", "Rechnung", "bitte", "prüfen", "Müller",   "Termin",
                              "Bestellung", "für",     "und",      "die",   "der",    "Änderung", "Grüße",
                              "Köln",       "Position", "Preis",    "Anlage", "Woche",  "Rückfrage"};

QByteArray words(QRandomGenerator& rng, int count)
{
    QByteArray out;
    for (int i = 0; i < count; ++i) {
        out += QByteArray(kWords[rng.bounded(int(std::size(kWords)))]);
        out += (i % 12 == 11) ? "\r\n" : " ";
    }
    return out;
}

QByteArray base64Lines(const QByteArray& data)
{
    const QByteArray b = data.toBase64();
    QByteArray out;
    for (qsizetype i = 0; i < b.size(); i += 76)
        out += b.mid(i, 76) + "\r\n";
    return out;
}

/** A mail as a client sends it: headers, text and HTML alternatives, every fifth with a PDF-like attachment. */
QByteArray mail(int n, QRandomGenerator& rng)
{
    const QByteArray text = words(rng, 300 + rng.bounded(200));
    QByteArray html = "<html><body><p>" + QByteArray(text).replace("\r\n", "</p>\r\n<p>") + "</p></body></html>\r\n";
    const QByteArray alt = "alt" + QByteArray::number(n);
    QByteArray body = "--" + alt + "\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: 8bit\r\n\r\n"
                      + text + "\r\n--" + alt
                      + "\r\nContent-Type: text/html; charset=utf-8\r\nContent-Transfer-Encoding: 8bit\r\n\r\n" + html
                      + "--" + alt + "--\r\n";
    QByteArray type = "multipart/alternative; boundary=\"" + alt + "\"";
    if (n % 5 == 0) {
        const QByteArray mix = "mix" + QByteArray::number(n);
        QByteArray data(20 * 1024 + rng.bounded(8 * 1024), Qt::Uninitialized);
        for (char& c : data)
            c = char(rng.bounded(256));
        body = "--" + mix + "\r\nContent-Type: " + type + "\r\n\r\n" + body + "\r\n--" + mix
               + "\r\nContent-Type: application/pdf; name=\"Bestellung-" + QByteArray::number(n)
               + ".pdf\"\r\nContent-Disposition: attachment; filename=\"Bestellung-" + QByteArray::number(n)
               + ".pdf\"\r\nContent-Transfer-Encoding: base64\r\n\r\n" + base64Lines(data) + "--" + mix + "--\r\n";
        type = "multipart/mixed; boundary=\"" + mix + "\"";
    }
    const QDateTime date = QDateTime(QDate(2024, 1, 1), QTime(8, 0), Qt::UTC).addSecs(qint64(n) * 600);
    return "Return-Path: <kunde" + QByteArray::number(n % 97) + "@example.invalid>\r\n"
           + "Received: from mx.example.invalid by mail.example.invalid; " + date.toString(Qt::RFC2822Date).toLatin1()
           + "\r\nFrom: Kunde " + QByteArray::number(n % 97) + " <kunde" + QByteArray::number(n % 97)
           + "@example.invalid>\r\nTo: Einkauf <einkauf@example.invalid>\r\nCc: Lager <lager@example.invalid>\r\n"
           + "Subject: =?utf-8?q?Bestellung_" + QByteArray::number(n) + "_f=C3=BCr_M=C3=BCller?=\r\nDate: "
           + date.toString(Qt::RFC2822Date).toLatin1() + "\r\nMessage-ID: <" + QByteArray::number(n)
           + ".bench@example.invalid>\r\nMIME-Version: 1.0\r\nContent-Type: " + type + "\r\n\r\n"
           + (type.startsWith("multipart/mixed") ? QByteArray("This is a multi-part message in MIME format.\r\n") : "")
           + body;
}

double storeRound(DvServer& server, const QString& parent, const QString& name, const QStringList& files)
{
    auto holder = server.GetArchive(parent);
    auto archive = holder ? holder->CreateSubArchive(name) : DvResult<DvArchive>(fail(0, {}));
    if (!archive)
        qFatal("archive: %s", qPrintable(archive.error().text));
    QElapsedTimer t;
    t.start();
    const double cpu = cpuSeconds();
    {
#ifdef STORE_BENCH_BATCH
        DvBatch batch(server);
#endif
        for (const QString& f : files) {
            auto item = DVMailItemFromEml(f, *archive);
            if (!item)
                qFatal("read %s: %s", qPrintable(f), qPrintable(item.error().text));
            if (auto s = item->Save(); !s)
                qFatal("save: %s", qPrintable(s.error().text));
        }
#ifdef STORE_BENCH_BATCH
        if (auto r = batch.finish(); !r)
            qFatal("sync: %s", qPrintable(r.error().text));
#endif
    }
    g_cpu += cpuSeconds() - cpu;
    return double(t.nsecsElapsed()) / 1e9;
}

double cpRound(const QString& source, const QString& destination)
{
    QElapsedTimer t;
    t.start();
    if (QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-r"), source, destination}) != 0)
        qFatal("cp failed");
    if (QProcess::execute(QStringLiteral("sync"), {QStringLiteral("-f"), destination}) != 0)
        qFatal("sync failed");
    return double(t.nsecsElapsed()) / 1e9;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int n = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 5000;
    const int rounds = argc > 2 ? qMax(1, QString::fromLocal8Bit(argv[2]).toInt()) : 3;
#ifdef STORE_BENCH_BATCH
    if (argc > 3) {
        DvBatchPolicy policy = DvBatch::defaultPolicy();
        policy.method = QByteArray(argv[3]) == "writeout" ? FileIo::SyncMethod::WriteOutThenFlush
                                                          : FileIo::SyncMethod::FileSystem;
        DvBatch::setDefaultPolicy(policy);
    }
#endif
    QTemporaryDir tmp;
    auto tree = buildBenchTree(tmp);
    const QString mails = tmp.path() + QStringLiteral("/mails");
    QDir().mkpath(mails);
    QStringList files;
    qint64 bytes = 0;
    QRandomGenerator rng(43);
    for (int i = 0; i < n; ++i) {
        const QString p = mails + QStringLiteral("/%1.eml").arg(i, 5, 10, QLatin1Char('0'));
        QFile f(p);
        const QByteArray m = mail(i, rng);
        if (!f.open(QIODevice::WriteOnly) || f.write(m) != m.size())
            qFatal("cannot write %s", qPrintable(p));
        bytes += m.size();
        files << p;
    }
    QProcess::execute(QStringLiteral("sync"), {QStringLiteral("-f"), mails});
    const QString common = tree.archiveRoot + QStringLiteral("/common");
    QList<double> store, cp;
    for (int round = 0; round < rounds; ++round) {
        store << storeRound(tree.admin, common, QStringLiteral("Eml%1").arg(round), files);
        cp << cpRound(mails, tmp.path() + QStringLiteral("/cp%1").arg(round));
    }
    const double s = median(store), c = median(cp);
    std::printf("mails %d, %.1f MB, rounds %d (medians)\n", n, double(bytes) / 1e6, rounds);
    std::printf("store through the API: %.3f s = %.0f mails/s; cp -r + sync: %.3f s\n", s, n / s, c);
    std::printf("store CPU time per round: %.3f s\n", g_cpu / rounds);
    std::printf("ratio store/(cp -r + sync): %.2f (goal <= 3)\n", s / c);
    return 0;
}
