#pragma once
// The realistic mails of the bulk benches: headers as a client sends them, text and HTML alternatives,
// every fifth with a PDF-like attachment of 20-28 KB; 5,000 of them make about 67 MB.

#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QStringList>

#include <iterator>

namespace benchmails {

inline const char* const kWords[] = {"Angebot",    "Lieferung", "Rechnung", "bitte",  "prüfen", "Müller",   "Termin",
                                     "Bestellung", "für",       "und",      "die",    "der",    "Änderung", "Grüße",
                                     "Köln",       "Position",  "Preis",    "Anlage", "Woche",  "Rückfrage"};

inline QByteArray words(QRandomGenerator& rng, int count)
{
    QByteArray out;
    for (int i = 0; i < count; ++i) {
        out += QByteArray(kWords[rng.bounded(int(std::size(kWords)))]);
        out += (i % 12 == 11) ? "\r\n" : " ";
    }
    return out;
}

inline QByteArray base64Lines(const QByteArray& data)
{
    const QByteArray b = data.toBase64();
    QByteArray out;
    for (qsizetype i = 0; i < b.size(); i += 76)
        out += b.mid(i, 76) + "\r\n";
    return out;
}

/** A mail as a client sends it: headers, text and HTML alternatives, every fifth with a PDF-like attachment. */
inline QByteArray mail(int n, QRandomGenerator& rng)
{
    const QByteArray text = words(rng, 300 + rng.bounded(200));
    QByteArray html = "<html><body><p>" + QByteArray(text).replace("\r\n", "</p>\r\n<p>") + "</p></body></html>\r\n";
    const QByteArray alt = "alt" + QByteArray::number(n);
    QByteArray body =
        "--" + alt + "\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: 8bit\r\n\r\n" + text
        + "\r\n--" + alt + "\r\nContent-Type: text/html; charset=utf-8\r\nContent-Transfer-Encoding: 8bit\r\n\r\n"
        + html + "--" + alt + "--\r\n";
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

/** n mails written as 00000.eml … into folder and synced, so no run pays their write-out. */
struct MailFiles
{
    QStringList paths;
    qint64 bytes = 0;
};

inline MailFiles writeMailFiles(const QString& folder, int n)
{
    MailFiles out;
    QDir().mkpath(folder);
    QRandomGenerator rng(43);
    for (int i = 0; i < n; ++i) {
        const QString p = folder + QStringLiteral("/%1.eml").arg(i, 5, 10, QLatin1Char('0'));
        QFile f(p);
        const QByteArray m = mail(i, rng);
        if (!f.open(QIODevice::WriteOnly) || f.write(m) != m.size())
            qFatal("cannot write %s", qPrintable(p));
        out.bytes += m.size();
        out.paths << p;
    }
    QProcess::execute(QStringLiteral("sync"), {QStringLiteral("-f"), folder});
    return out;
}

} // namespace benchmails
