/*
 * Reads the settings files in an archive's folder and turns them into captioned HTML tables with
 * German labels. WriteArchiveSettings drives it: it loads archive.add as a fixed-size byte image,
 * decodes flags, numbers and tagged strings by offset, and fetches text settings from archive.ini
 * by key. File contents, binary or text, come in through readHead, which yields nothing when a
 * file can't be opened. The tables go to m_report, whose font size, border and colour are state
 * that stays in force until changed, so the order of those assignments and the table calls
 * matters.
 */
#include "common/appcontext.h"
#include "common/pathtext.h"
#include "common/rights.h"
#include "dvhost/dvserver.h"
#include "platform/core/chandles.h"
#include "platform/fs/fileio.h"
#include "platform/fs/filesystem.h"
#include "platform/text/cp1252.h"
#include "platform/text/vbformat.h"
#include "properties/itemformat.h"
#include "reports/systemdoc.h"

#include <QFile>
#include <QFileInfo>

#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// Settings files are small; a file claiming more is read no further than this.
constexpr qint64 kMaxTextFile = 1 << 20;

QString fileIn(const QString& folder, const QString& name) { return AddBackslash(NormalizeUncPath(folder)) + name; }

/**
 * The first `count` bytes of a regular file; nullopt when there is none. Opened in its own folder,
 * never through a link, and a FIFO or device planted under a settings file's name is refused
 * without waiting for a writer: an archive's folder is open to other accounts.
 */
std::optional<QByteArray> readHead(const QString& path, qint64 count)
{
    auto fd = FileIo::TreeRoot(QFileInfo(path).absolutePath()).openFile(path);
    // A missing result and a negative descriptor are treated alike, as no file.
    if (!fd || fd->get() < 0)
        return std::nullopt;
    // Owns the descriptor until QFile has taken it over, so the early return below still closes
    // it.
    UniqueFd held = std::move(*fd);
    QFile file;
    if (!file.open(held.get(), QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
        return std::nullopt;
    // Must follow the successful open: without it the descriptor would be closed twice, once by
    // each owner.
    held.release(); // the file closes it now
    // A file shorter than count gives fewer bytes, and an empty one an empty array, which callers
    // can tell from nullopt.
    return file.read(count);
}

// Splits a text file into lines, accepting both LF and CRLF ends. Empty parts are kept, so a file
// that ends in a line break yields an empty last line. nullopt means the file couldn't be opened.
std::optional<QStringList> readLines(const QString& path)
{
    const auto head = readHead(path, kMaxTextFile);
    if (!head)
        return std::nullopt;
    const QString text = Cp1252::decode(*head);
    QStringList lines = text.split(u'\n');
    for (QString& line : lines)
        if (line.endsWith(u'\r'))
            line.chop(1);
    return lines;
}

// Returns exactly count bytes whether or not the file could be read, so a caller may use any
// offset below count without checking the size. ok says only that the file was opened, not that it
// was long enough.
QByteArray readBytes(const QString& path, qint64 count, bool& ok)
{
    const auto head = readHead(path, count);
    ok = head.has_value();
    QByteArray bytes = head.value_or(QByteArray());
    bytes.resize(count, '\0'); // bytes past the end count as 0
    return bytes;
}

// The cast to quint8 keeps bytes from 0x80 up from turning negative where char is signed. The
// offset must lie inside the image, since at() makes no range check in release builds.
int byteAt(const QByteArray& image, int offset) { return quint8(image.at(offset)); }

bool bit(const QByteArray& image, int offset, int mask) { return (byteAt(image, offset) & mask) != 0; }

QString jaNein(bool v) { return HtmlReport::BoolToJaNein(v); }

} // namespace

// The first line with the key decides, in whatever section it stands, as section headings are not
// tracked. With plain false the value comes back as asterisks of the same length: "CLI1 = 0123"
// gives "0123" or "****". A missing file, a missing key and an empty value all yield an empty
// string.
QString GetArchiveIniValue(const QString& folder, const QString& key, bool plain)
{
    const auto lines = readLines(fileIn(folder, u"archive.ini"_s));
    if (!lines)
        return {};
    // The key is the whole name before the first "=": "PASSWORD" never takes "PASSWORDREPLICA",
    // and a value keeps every "=" after the first.
    for (const QString& line : *lines) {
        const qsizetype eq = line.indexOf(u'=');
        if (eq < 0 || line.left(eq).trimmed().compare(key, Qt::CaseInsensitive) != 0)
            continue;
        const QString value = line.mid(eq + 1).trimmed();
        return plain ? value : QString(value.size(), u'*');
    }
    return {};
}

// The first line that begins with the name, in any letter case, decides. If it has no "=", the
// result is empty and later lines are not looked at.
QString GetArchiveLayoutFile(const QString& folder)
{
    const auto lines = readLines(fileIn(folder, u"archive.ini"_s));
    if (!lines)
        return {};
    for (const QString& line : *lines) {
        if (!line.trimmed().toLower().startsWith(u"layoutfile"_s))
            continue;
        const qsizetype eq = line.indexOf(u'=');
        return eq < 0 ? QString() : line.mid(eq + 1).trimmed();
    }
    return {};
}

// The mere presence of access.ini is the switch; its content is not read.
bool IsRemoteAccessOn(const QString& folder) { return FileSystem::FileExists(fileIn(folder, u"access.ini"_s)); }

bool HasSortFile(const QString& folder) { return FileSystem::FileExists(fileIn(folder, u"archive.srt"_s)); }

// Collects the text stored under a tag. An entry is a zero byte, a tag byte and text running to
// the next zero, which also opens the following entry; two zeros in a row end the list. The bytes
// 00 C8 41 42 00 09 31 00 00 give "AB" for tag 200 and "1" for tag 9. Texts of a repeated tag are
// joined, and an absent tag gives an empty string. Tag 0 can't be found, because it reads as the
// end.
QString GetAddTaggedString(const QByteArray& image, int tag)
{
    QByteArray s;
    // An entry's opening zero is looked for up to 429, and its text may run to 430, the last byte
    // of the 431 that WriteArchiveSettings loads.
    for (int i = 112; i <= 429 && i < image.size(); ++i) {
        if (byteAt(image, i) != 0)
            continue;
        ++i;
        if (i >= image.size() || byteAt(image, i) == 0)
            break;
        if (byteAt(image, i) == tag) {
            ++i;
            while (i <= 430 && i < image.size() && byteAt(image, i) != 0)
                s += image.at(i++);
            // Steps back so that the loop's own increment lands on the closing zero again.
            // Otherwise the entry that this zero opens would be missed.
            --i;
        }
    }
    return Cp1252::decode(s);
}

QString GetPrintIntervalText(const QByteArray& image)
{
    switch (byteAt(image, 49)) {
    case 0: return u"Alle bereinigten Einträge"_s;
    case 1: return u"Täglich alle Einträge"_s;
    case 2: return u"Wöchentlich alle Einträge"_s;
    case 3: return u"Monatlich alle Einträge"_s;
    default: return {};
    }
}

QString GetPrinterText(int number) { return number == 0 ? u"Keiner"_s : QString::number(number); }

// Callers pass the value in clear and leave the masking to this method. The mask keeps the length,
// so an empty password shows as an empty cell.
QString SystemDoc::maskedPassword(const QString& value) const
{
    // Passwords show in clear only when an administrator asked for it.
    if (m_ctx.options.reports.DocInpDeCrypt && HasRightBit10(m_ctx.session))
        return value;
    return QString(value.size(), u'*');
}

// Bytes 4 to 15 of archive.srt are twelve sort positions, each holding an index into names: a 2
// there prints "Betreff". No table is written when the file can't be opened.
void SystemDoc::writeSortOrderTable(const QString& folder)
{
    bool ok = false;
    const QByteArray srt = readBytes(fileIn(folder, u"archive.srt"_s), 146, ok);
    if (!ok)
        return;
    // The order is fixed by the numbers stored in the file, so entries must not be moved. The
    // limit of 12 in the loop below is the last index and must grow with the list.
    static const char16_t* const names[] = {u"Gelesen/Unlesen",
                                            u"Datum und Zeit",
                                            u"Betreff",
                                            u"Von",
                                            u"An",
                                            u"Fehlernummer",
                                            u"Marke (Laufende Nummer)",
                                            u"Dauer",
                                            u"Port",
                                            u"Ausblenden",
                                            u"Priorität",
                                            u"Beginn",
                                            u"Stoppzeit"};
    m_report.WriteHtmlTableHead(u"Sortierreihenfolge"_s, 1);
    for (int i = 4; i <= 15; ++i)
        if (byteAt(srt, i) <= 12)
            m_report.WriteHtmlRow1(QString::fromUtf16(names[byteAt(srt, i)]));
    m_report.WriteHtmlTableEnd();
}

// Writes nothing at all when archive.add can't be opened. An archive the session doesn't find is
// still reported from its files, with defaults for what only the archive object knows.
void SystemDoc::WriteArchiveSettings(const QString& folder)
{
    const auto arc = m_ctx.session.DvSession.GetArchive(folder);
    bool ok = false;
    // 431 bytes cover offsets 0 to 430, which takes in each offset used below and the end of the
    // tagged strings.
    const QByteArray add = readBytes(fileIn(folder, u"archive.add"_s), 431, ok);
    if (!ok)
        return;
    // From here on id serves as the folder for the other settings files, while archive.add was
    // read from the folder passed in.
    const QString id = arc ? arc->ArchiveID().value_or(folder) : folder;
    // The fallback -1 equals none of the display modes tested below, so their extra rows are left
    // out.
    const qint32 showAs = arc ? arc->ShowAs().value_or(-1) : -1;

    // Sets the larger font for the caption and the smaller one for the rows that follow. It leaves
    // the border as it stands and the table open, so the caller must end it.
    auto tableHead = [&](const QString& caption) {
        m_report.WriteHtmlBreak(1);
        m_report.ReportFontSize = u"2"_s;
        m_report.SetColWidths2();
        m_report.WriteHtmlTableHead(caption, 2);
        m_report.ReportFontSize = u"1"_s;
    };
    auto row = [&](const HtmlText& label, const HtmlText& value) { m_report.WriteHtmlRow2(label, value); };

    // Options
    m_report.ReportBorder = u"2"_s;
    tableHead(u"Optionen"_s);
    row(u"Manuelles Löschverbot"_s, jaNein(bit(add, 1, 0x80)));
    row(u"Nur für Archives"_s, jaNein(bit(add, 0, 0x02)));
    row(u"Ausblenden"_s, jaNein(arc ? arc->Hidden().value_or(false) : false));
    row(u"Einträge bei der Verteilung verschieben"_s, jaNein(bit(add, 0, 0x40)));
    row(u"Anzeigen als"_s, GetDisplayModeText(showAs));
    if (showAs == 9)
        row(u"LayoutFile"_s, GetArchiveLayoutFile(id));
    m_report.WriteHtmlTableEnd();

    if (showAs == 14 || showAs == 15) {
        m_report.WriteHtmlBreak(1);
        m_report.ReportFontSize = u"1"_s;
        m_report.ReportBorder = u"0"_s;
        m_report.WriteHtmlBoldTextBar(u"database.ini"_s);
        m_report.ReportFontSize = u"1"_s;
        m_report.ReportBorder = u"2"_s;
        if (const auto db = readHead(fileIn(id, u"database.ini"_s), kMaxTextFile)) {
            // Splits at CRLF only; a lone LF stays inside its line and gets no break.
            const QStringList lines = Cp1252::decode(*db).split(u"\r\n"_s);
            HtmlMarkup text;
            for (qsizetype i = 0; i < lines.size(); ++i) {
                if (i > 0)
                    text += HtmlMarkup(u"<BR>"_s);
                text += lines[i];
            }
            m_report.WriteHtmlTextBar(text);
        } else {
            m_report.WriteHtmlTextBar(u"Nicht vorhanden oder Zugriff nicht möglich"_s);
        }
    }

    // Services
    m_report.ReportBorder = u"2"_s;
    tableHead(u"Dienste"_s);
    const bool filing = bit(add, 423, 0x08);
    row(u"Automatische Ablage"_s, jaNein(filing));
    if (filing) {
        row(u"Jahresunterteilung"_s, jaNein(bit(add, 423, 0x01)));
        row(u"Monatsunterteilung"_s, jaNein(bit(add, 423, 0x02)));
        row(u"Tagesunterteilung"_s, jaNein(bit(add, 423, 0x04)));
        row(u"Nur gelesene Einträge"_s, jaNein(bit(add, 423, 0x10)));
        // A leading "+" on the target stands for copying instead of moving and must come off
        // before the archive is looked up.
        QString target = GetAddTaggedString(add, 200);
        const bool copy = target.startsWith(u'+');
        if (copy)
            target.remove(0, 1);
        // Stays empty when no target is set or the archive isn't found, so the row appears with a
        // blank value.
        QString targetPath;
        if (!target.isEmpty())
            if (auto t = m_ctx.session.DvSession.GetArchive(target))
                targetPath = t->FullPath().value_or(QString());
        row(u"Ziel-Archiv"_s, targetPath);
        row(u"Einträge"_s, copy ? u"kopieren"_s : u"verschieben"_s);
    }
    // A 12-bit number: the low half of byte 41 is its upper part, byte 40 the lower, and the mask
    // strips the flags that share byte 41. With 0x81 and 0x2C it is 1 * 256 + 44 = 300 days, and
    // the 0x80 flag is read separately below. 0 means off, and the maximum, 4095, stands for one
    // day.
    const int interval = (byteAt(add, 41) & 0x0F) * 256 + byteAt(add, 40);
    row(u"Automatische Bereinigung"_s, interval == 0      ? u"Nein"_s
                                       : interval == 4095 ? u"nach 1 Tag"_s
                                                          : u"nach "_s + QString::number(interval) + u" Tagen"_s);
    if (interval != 0) {
        row(u"Vererbung aufheben"_s, jaNein(bit(add, 41, 0x40)));
        row(u"Subarchive einbeziehen"_s, jaNein(bit(add, 41, 0x80)));
    }
    row(u"Indexerstellung Subarchive ausschließen"_s, jaNein(bit(add, 7, 0x20)));
    row(u"Ablage-Archive"_s, jaNein(bit(add, 6, 0x20)));
    // The order matters: 0x08 wins over 0x01 when both are set, and only with neither is the
    // setting inherited.
    row(u"Daten zusammenfassen"_s, bit(add, 6, 0x08)   ? u"Nein"_s
                                   : bit(add, 6, 0x01) ? u"Ja"_s
                                                       : u"vererbt vom übergeordneten Archiv"_s);
    row(u"Feststellung des Alters unterbinden"_s, jaNein(bit(add, 6, 0x80)));
    m_report.WriteHtmlTableEnd();

    // Access
    tableHead(u"Zugang"_s);
    const bool remote = IsRemoteAccessOn(id);
    const QString keptColor = m_report.ReportFontColor;
    const bool admin = HasRightBit10(m_ctx.session);
    // Asks for the clear value and reads archive.ini again on each call. Passwords fetched this
    // way must go through maskedPassword before they reach a row.
    auto ini = [&](const char16_t* key) { return GetArchiveIniValue(id, QString::fromUtf16(key), true); };
    // Turns the next rows red when remote access is on but no password is found. The colour holds
    // until keptColor is put back after the password rows.
    if (remote && admin && ini(u"PASSWORD").isEmpty())
        m_report.ReportFontColor = u"#FF3300"_s;
    row(u"Remote Access aktiviert"_s, jaNein(remote));
    if (admin && remote) {
        const QString password = ini(u"PASSWORD");
        bool numeric = false;
        // Only the success flag is of interest. It accepts whatever parses as a number, so "1e3"
        // counts as well as "1234"; an empty password doesn't.
        password.toDouble(&numeric);
        row(u"Benutzername"_s, ini(u"USERNAME"));
        row(u"Passwort"_s, maskedPassword(password));
        row(u"Numerisches Passwort vergeben"_s, jaNein(numeric));
        row(u"Numerische ID"_s, GetAddTaggedString(add, 9));
        row(u"Passwort REV Uda"_s, maskedPassword(ini(u"PASSWORD2")));
        m_report.ReportFontColor = keptColor;
        row(HtmlMarkup(u"<B>Parameter:</B>"_s), QString());
        row(u"Sprache"_s, ini(u"LANGUAGE"));
        row(u"Spracherkennung"_s, ini(u"VOICERECOGNITION"));
        const QString speech = ini(u"SPEECHTYPE").toUpper();
        row(u"Sprachausgabe"_s, speech == u"WAVE"_s ? u"Wave"_s : speech == u"T2S"_s ? u"Synthetisch"_s : QString());
        const QString leave = ini(u"LeaveMsg");
        row(u"Nachrichtenaufnahme"_s, leave == u"1"_s ? u"ein"_s : leave == u"0"_s ? u"aus"_s : QString());
        row(u"Anruf annehmen nach (Sek)"_s, ini(u"ACCEPTCALLTIME"));
        row(u"1.zugelassene CLI"_s, ini(u"CLI1"));
        row(u"2.zugelassene CLI"_s, ini(u"CLI2"));
        row(u"Inbox konfiguriert"_s, jaNein(ini(u"INBOXCONFIGURED").toLower() == u"true"_s));
        const QString wav = fileIn(id, u"public.wav"_s);
        QFileInfo wavInfo(wav);
        if (wavInfo.isFile())
            row(u"Benutzerspezifische Voicebox-Ansage (public.wav)"_s,
                u"Name:"_s + wav + u"\r\nDatum: "_s + Vb::GeneralDate(wavInfo.lastModified()) + u"\r\nGröße: "_s
                    + FormatByteSize(double(wavInfo.size()), u""));
        else
            row(u"Benutzerspezifische Voicebox-Ansage (public.wav)"_s, u"nicht vorhanden"_s);
        row(HtmlMarkup(u"<B>Vediv OdadUvidid Evo:</B>"_s), QString());
        row(u"Message Tracking"_s, jaNein(ini(u"MSGTRACKING") == u"1"_s));
        row(u"Startbildschirm überspringen"_s, jaNein(ini(u"AUTOLOGIN") == u"1"_s));
        row(u"Rechtschreibprüfung"_s, ini(u"SPELLCHECKLANG"));
        const QString reminder = ini(u"DEFAULTREMINDER");
        bool isNumber = false;
        const double minutes = reminder.toDouble(&isNumber);
        // Text that is no number is shown as it stands, -1 means no reminder, and "15" becomes "15
        // min".
        row(u"Standard-Erinnerung"_s, !isNumber ? reminder : minutes == -1 ? u"<keine>"_s : reminder + u" min"_s);
        static const char16_t* const calendars[] = {u"Tag", u"Woche", u"Monat", u"Arbeitswoche"};
        // An empty or non-numeric value converts to 0, which fails the range check below and so
        // falls back to "Tag"; 4 gives "Arbeitswoche".
        const int cal = ini(u"DEFAULTCALTYPE").toInt();
        row(u"Standard-Kalender"_s, QString::fromUtf16(cal >= 1 && cal <= 4 ? calendars[cal - 1] : calendars[0]));
        const QString editor = ini(u"DEFAULTEDITOR").toLower();
        // Besides the two words, a non-zero integer such as "-1" also selects HTML.
        const bool html = editor == u"true"_s || editor == u"wahr"_s || (editor.toInt() != 0);
        row(u"Standard-Editor"_s, html ? u"HTML"_s : u"Nur Text"_s);
        row(u"Sprache"_s, ini(u"LANGUAGE"));
        row(u"Als gelesen markieren"_s, jaNein(ini(u"MARKREAD").toLower() == u"true"_s));
        row(u"Anzahl der Einträge pro Seite"_s, ini(u"MAXENTRIES"));
    }
    m_report.ReportFontColor = keptColor;
    row(HtmlMarkup(u"<B>Replizierung:</B>"_s), QString());
    row(u"Replizierung aktivieren"_s, jaNein(bit(add, 7, 0x02)));
    row(u"Replizierung unterbinden"_s, jaNein(bit(add, 7, 0x04)));
    // Shown whether or not remote access is on and whoever runs the report; the password below is
    // still masked by maskedPassword.
    row(u"Benutzername"_s, ini(u"USERREPLICA"));
    row(u"Passwort"_s, maskedPassword(ini(u"PASSWORDREPLICA")));
    row(u"IHS Replizierung unterbinden"_s, jaNein(bit(add, 5, 0x80)));
    m_report.WriteHtmlTableEnd();

    // Sorting
    tableHead(u"Sortierung"_s);
    const bool sorted = HasSortFile(id);
    row(u"Sortierung aktivieren"_s, jaNein(sorted));
    if (sorted) {
        row(u"Anzeige aufsteigend"_s, jaNein(bit(add, 5, 0x02)));
        // The table has to be closed before writeSortOrderTable opens its own, which is why each
        // branch ends it separately.
        m_report.WriteHtmlTableEnd();
        writeSortOrderTable(id);
    } else {
        m_report.WriteHtmlTableEnd();
    }

    // Printing
    tableHead(u"Drucken"_s);
    row(u"Drucker Fax"_s, GetPrinterText(byteAt(add, 61)));
    row(u"Drucker eMail, SMS, DMail"_s, GetPrinterText(byteAt(add, 63)));
    row(u"Drucker Protokoll"_s, GetPrinterText(byteAt(add, 386)));
    // The interval belongs to the protocol printer and is left out when none is set.
    if (byteAt(add, 386) != 0)
        row(u"Druckintervall"_s, GetPrintIntervalText(add));
    m_report.WriteHtmlTableEnd();
}
