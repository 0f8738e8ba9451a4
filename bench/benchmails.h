#pragma once
// The realistic mails of the bulk benches: headers as a client sends them, text and HTML alternatives,
// every fifth with a PDF-like attachment of 20-28 KB; 5,000 of them make about 67 MB.

#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QList>
#include <QProcess>
#include <QRandomGenerator>
#include <QStringList>

#include <QTimeZone>

#include <algorithm>
#include <cctype>
#include <iterator>
#include <optional>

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

// ---------------------------------------------------------------------------------------------
// Threaded list mails: discussions as a mailing list sees them. Replies carry In-Reply-To and
// References as clients write them (some only one of the two, some neither and are known only by
// their "Re:"/"AW:"/"WG:" subject), some parents never arrive, some mails have no Message-ID, a few
// ids come twice, and the files are not in date order. Senders have display names, non-ASCII ones
// as encoded-words; bodies come in utf-8, iso-8859-1 and windows-1252, as 8bit, quoted-printable
// or base64. Everything follows from the seed.

struct ThreadOptions
{
    int missingPercent = 3;     ///< generated, referred to, but never delivered
    int noIdPercent = 3;        ///< delivered without a Message-ID
    int subjectOnlyPercent = 8; ///< replies without In-Reply-To and References
    int duplicatePercent = 0;   ///< a second copy under an earlier mail's Message-ID
    int attachmentPercent = 10;
};

/** One delivered mail with what its headers say about its place in a thread. */
struct ThreadedMail
{
    QByteArray bytes;
    QByteArray messageId; ///< without <>; empty when the mail has none
    QByteArray inReplyTo; ///< as written, without <>
    QList<QByteArray> references;
    /// The nearest ancestor by In-Reply-To/References that was delivered with an id; empty for a
    /// root or where only the subject links the mail.
    QByteArray parentId;
    QString subject; ///< decoded
    QDateTime date;
    bool subjectOnly = false;
    bool duplicate = false;
};

struct Person
{
    const char* name; // UTF-8, may be empty
    const char* address;
};

inline const Person kPeople[] = {
    {"Erika Müller", "e.mueller@example.invalid"},    {"Jürgen Weiß", "j.weiss@example.invalid"},
    {"Hans Schmidt", "hans.schmidt@example.invalid"}, {"Müller, Erika", "erika@home.example.invalid"},
    {"Özlem Yılmaz", "oezlem@example.invalid"},       {"", "lager@example.invalid"},
    {"Zoë Fournier", "zoe@example.invalid"},          {"Ingrid Bäcker", "i.baecker@example.invalid"},
    {"Thomas O'Neill", "t.oneill@example.invalid"},   {"Anna-Lena Groß", "al.gross@example.invalid"},
    {"Peter Schulze", "p.schulze@example.invalid"},   {"René Dubois", "rene@example.invalid"},
};

inline const char* const kTopics[] = {
    "Lieferung KW 12",
    "Angebot Position 4",
    "Rückfrage zur Rechnung",
    "Termin für die Abnahme",
    "Änderung der Bestellung",
    "Preis für Köln",
    "Grüße aus dem Lager",
    "Anlage fehlt",
    "Wochenplan",
    "Prüfung der Lieferscheine",
    "Bestellung für Müller",
    "Übergabe der Schlüssel",
};

inline QByteArray quotedPrintable(const QByteArray& in)
{
    QByteArray out;
    int col = 0;
    for (qsizetype i = 0; i < in.size(); ++i) {
        const uchar c = uchar(in[i]);
        if (c == '\r' && i + 1 < in.size() && in[i + 1] == '\n') {
            out += "\r\n";
            ++i;
            col = 0;
            continue;
        }
        const bool plain = (c >= 33 && c <= 126 && c != '=') || (c == ' ' && i + 1 < in.size() && in[i + 1] != '\r');
        const QByteArray piece =
            plain ? QByteArray(1, char(c)) : "=" + QByteArray::number(c, 16).toUpper().rightJustified(2, '0');
        if (col + piece.size() > 75) {
            out += "=\r\n";
            col = 0;
        }
        out += piece;
        col += int(piece.size());
    }
    return out;
}

/** An RFC 2047 encoded-word when text is not ASCII, else text itself. */
inline QByteArray headerWord(const QString& text, int variant)
{
    bool ascii = true;
    for (QChar ch : text)
        ascii = ascii && ch.unicode() < 128;
    if (ascii)
        return text.toUtf8();
    bool latin1 = true;
    for (QChar ch : text)
        latin1 = latin1 && ch.unicode() < 256;
    const bool useLatin1 = latin1 && variant % 3 == 1;
    const QByteArray raw = useLatin1 ? text.toLatin1() : text.toUtf8();
    const QByteArray cs = useLatin1 ? "iso-8859-1" : "utf-8";
    if (variant % 2 == 0)
        return "=?" + cs + "?B?" + raw.toBase64() + "?=";
    QByteArray q;
    for (char c : raw) {
        const uchar u = uchar(c);
        if (u == ' ')
            q += '_';
        else if (std::isalnum(u))
            q += c;
        else
            q += "=" + QByteArray::number(u, 16).toUpper().rightJustified(2, '0');
    }
    return "=?" + cs + "?Q?" + q + "?=";
}

inline QByteArray fromHeader(const Person& p, int variant)
{
    const QString name = QString::fromUtf8(p.name);
    if (name.isEmpty())
        return p.address;
    const QByteArray word = headerWord(name, variant);
    if (word.startsWith("=?"))
        return word + " <" + p.address + ">";
    return "\"" + word + "\" <" + p.address + ">";
}

/** text in charset: utf-8, iso-8859-1 or windows-1252 (with the euro sign and German quotes). */
inline QByteArray inCharset(const QString& text, const QByteArray& charset)
{
    if (charset == "utf-8")
        return text.toUtf8();
    QByteArray out;
    for (QChar ch : text) {
        const char16_t u = ch.unicode();
        if (charset == "windows-1252" && u == 0x20AC)
            out += char(0x80);
        else if (charset == "windows-1252" && u == 0x201E)
            out += char(0x84);
        else if (charset == "windows-1252" && u == 0x201C)
            out += char(0x93);
        else
            out += u < 256 ? char(u) : '?';
    }
    return out;
}

inline QList<ThreadedMail> threadedMails(int n, quint32 seed, const ThreadOptions& opt = {})
{
    QRandomGenerator rng(seed);
    struct Gen
    {
        QByteArray id;
        QList<QByteArray> refs; // ancestors, oldest first
        QString topic;
        QDateTime date;
        bool delivered = true;
        bool hasId = true;
        int depth = 0;
    };
    QList<Gen> made;
    QHash<QByteArray, int> byId;
    QList<ThreadedMail> out;
    const QDateTime start(QDate(2024, 3, 1), QTime(8, 0), Qt::UTC);
    const QByteArray charsets[] = {"utf-8", "iso-8859-1", "windows-1252"};
    const QByteArray encodings[] = {"8bit", "quoted-printable", "base64"};
    const char* const prefixes[] = {"Re: ", "AW: ", "WG: ", "RE: ", "Aw: ", "Fwd: "};
    for (int i = 0; i < n; ++i) {
        Gen g;
        g.id = QByteArray::number(seed) + "." + QByteArray::number(i) + ".thr@list.example.invalid";
        const bool missing = int(rng.bounded(100)) < opt.missingPercent;
        g.delivered = !missing;
        // A reply goes to one of the last 150 mails, so threads stay local in time.
        const bool reply = !made.isEmpty() && rng.bounded(100) < 62;
        std::optional<Gen> parent;
        if (reply) {
            const int from = std::max(0, int(made.size()) - 150);
            parent = made[from + int(rng.bounded(int(made.size()) - from))];
            if (parent->depth > 8)
                parent.reset();
        }
        bool subjectOnly = false;
        int headerKind = 0; // 0 both, 1 In-Reply-To only, 2 References only
        if (parent) {
            g.topic = parent->topic;
            g.refs = parent->refs;
            g.depth = parent->depth + 1;
            subjectOnly = !parent->hasId || int(rng.bounded(100)) < opt.subjectOnlyPercent;
            if (!subjectOnly) {
                g.refs << parent->id;
                const int k = int(rng.bounded(100));
                headerKind = k < 80 ? 0 : k < 92 ? 1 : 2;
            }
            g.date = parent->date.addSecs(300 + rng.bounded(2 * 86400));
        } else {
            g.topic = QString::fromUtf8(kTopics[rng.bounded(int(std::size(kTopics)))]) + QStringLiteral(" #")
                      + QString::number(i);
            g.date = start.addSecs(qint64(i) * 900 + rng.bounded(600));
        }
        g.hasId = int(rng.bounded(100)) >= opt.noIdPercent;
        byId.insert(g.id, int(made.size()));
        made << g;
        if (missing)
            continue;

        ThreadedMail m;
        m.date = g.date;
        m.subjectOnly = subjectOnly;
        if (g.hasId)
            m.messageId = g.id;
        if (parent && !subjectOnly) {
            if (headerKind != 2)
                m.inReplyTo = parent->id;
            if (headerKind != 1)
                m.references = g.refs;
            // The nearest delivered ancestor with an id that the written headers name.
            const QList<QByteArray> named = headerKind == 1 ? QList<QByteArray>{parent->id} : g.refs;
            for (qsizetype r = named.size() - 1; r >= 0 && m.parentId.isEmpty(); --r) {
                const Gen& a = made[byId.value(named[r])];
                if (a.delivered && a.hasId)
                    m.parentId = a.id;
            }
        }
        if (opt.duplicatePercent && !out.isEmpty() && int(rng.bounded(100)) < opt.duplicatePercent) {
            const ThreadedMail& earlier = out[rng.bounded(int(out.size()))];
            if (!earlier.messageId.isEmpty()) {
                m.messageId = earlier.messageId;
                m.duplicate = true;
            }
        }
        const QString prefix =
            parent ? QString::fromLatin1(prefixes[g.depth % 3 == 0 ? rng.bounded(6) : rng.bounded(3)]) : QString();
        m.subject = prefix + g.topic;

        const Person& who = kPeople[rng.bounded(int(std::size(kPeople)))];
        const QByteArray charset = charsets[rng.bounded(3)];
        const QByteArray encoding = encodings[rng.bounded(3)];
        QString text = QStringLiteral("Hallo zusammen,\r\n\r\n") + QString::fromUtf8(words(rng, 30 + rng.bounded(120)))
                       + QStringLiteral("\r\n");
        if (charset == "windows-1252")
            text += QStringLiteral("Preis: 20 \u20AC \u201Enetto\u201C\r\n");
        if (parent)
            text += QStringLiteral("\r\n> ") + QString::fromUtf8(words(rng, 10)).trimmed() + QStringLiteral("\r\n");
        text += QStringLiteral("\r\nViele Grüße\r\n") + QString::fromUtf8(who.name) + QStringLiteral("\r\n");
        const QByteArray raw = inCharset(text, charset);
        const QByteArray encoded = encoding == "base64"             ? base64Lines(raw)
                                   : encoding == "quoted-printable" ? quotedPrintable(raw)
                                                                    : raw;
        QByteArray partHead =
            "Content-Type: text/plain; charset=" + charset + "\r\nContent-Transfer-Encoding: " + encoding + "\r\n";
        QByteArray body = encoded;
        if (int(rng.bounded(100)) < opt.attachmentPercent) {
            const QByteArray mix = "mix" + QByteArray::number(seed) + "x" + QByteArray::number(i);
            QByteArray data(4 * 1024 + rng.bounded(4 * 1024), Qt::Uninitialized);
            for (char& c : data)
                c = char(rng.bounded(256));
            body = "This is a multi-part message in MIME format.\r\n--" + mix + "\r\n" + partHead + "\r\n" + encoded
                   + "\r\n--" + mix + "\r\nContent-Type: application/pdf; name=\"Anlage-" + QByteArray::number(i)
                   + ".pdf\"\r\nContent-Disposition: attachment; filename=\"Anlage-" + QByteArray::number(i)
                   + ".pdf\"\r\nContent-Transfer-Encoding: base64\r\n\r\n" + base64Lines(data) + "--" + mix + "--\r\n";
            partHead = "Content-Type: multipart/mixed; boundary=\"" + mix + "\"\r\n";
        }
        const int zone = (i % 4 == 0) ? 0 : (i % 4 == 1 ? 3600 : 7200);
        QByteArray head =
            "Return-Path: <" + QByteArray(who.address) + ">\r\nFrom: " + fromHeader(who, i)
            + "\r\nTo: Liste Einkauf <einkauf@lists.example.invalid>\r\nSubject: " + headerWord(m.subject, i + 1)
            + "\r\nDate: " + m.date.toOffsetFromUtc(zone).toString(Qt::RFC2822Date).toLatin1() + "\r\n";
        if (!m.messageId.isEmpty())
            head += "Message-ID: <" + m.messageId + ">\r\n";
        if (!m.inReplyTo.isEmpty())
            head += "In-Reply-To: <" + m.inReplyTo + ">\r\n";
        if (!m.references.isEmpty()) {
            head += "References:";
            for (const QByteArray& r : m.references)
                head += (head.endsWith(":") ? " <" : "\r\n <") + r + ">";
            head += "\r\n";
        }
        m.bytes = head + "MIME-Version: 1.0\r\n" + partHead + "\r\n" + body;
        out << m;
    }
    // Delivery is not date order: a reply now and then arrives before the mail it answers.
    for (qsizetype i = 0; i + 3 < out.size(); ++i)
        if (rng.bounded(100) < 5)
            std::swap(out[i], out[i + 1 + rng.bounded(3)]);
    return out;
}

/** The threaded mails written as 00000.eml … into folder (in delivery order, not date order). */
inline QList<ThreadedMail> writeThreadedMailFiles(const QString& folder, int n, quint32 seed,
                                                  const ThreadOptions& opt = {})
{
    QList<ThreadedMail> mails = threadedMails(n, seed, opt);
    QDir().mkpath(folder);
    for (qsizetype i = 0; i < mails.size(); ++i) {
        const QString p = folder + QStringLiteral("/%1.eml").arg(i, 5, 10, QLatin1Char('0'));
        QFile f(p);
        if (!f.open(QIODevice::WriteOnly) || f.write(mails[i].bytes) != mails[i].bytes.size())
            qFatal("cannot write %s", qPrintable(p));
    }
    return mails;
}

/** A mail as one mbox message ("From " lines quoted), for MHonArc. */
inline QByteArray mboxMessage(QByteArray m)
{
    m.replace("\r\n", "\n");
    m.replace("\nFrom ", "\n>From ");
    QByteArray out = "From list@example.invalid Mon Jan  1 08:00:00 2024\n" + m;
    if (!out.endsWith('\n'))
        out += '\n';
    return out + '\n';
}

/** bytes as the file at path, or the bench ends: a bench on half its input measures nothing. */
inline void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
}

} // namespace benchmails
