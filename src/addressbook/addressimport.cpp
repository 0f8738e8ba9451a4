#include "addressbook/addressimport.h"

#include "addressbook/vcardreader.h"

#include "common/appcontext.h"
#include "common/archivetests.h"
#include "common/mailarcdescriptors.h"
#include "common/pathtext.h"
#include "dvhost/dvarchive.h"
#include "dvhost/dvbatch.h"
#include "dvhost/dvconstants.h"
#include "dvhost/dvitem.h"
#include "platform/core/errorlogport.h"
#include "platform/core/pump.h"
#include "platform/excel/excelrecordset.h"
#include "platform/excel/excelsheets.h"
#include "platform/fs/fileio.h"
#include "platform/fs/fserror.h"
#include "platform/text/cp1252.h"
#include "platform/text/textfile.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace {

const QString kSheet = u"Adressen"_s;
const QString kNabWebTag = u"8000001E"_s;
/** A quoted field may run over this many physical lines before the line is read on its own again. */
constexpr int kMaxContinuationLines = 64;

/** 1 for the character at i, 2 when it is a surrogate pair, 0 past the end. */
qsizetype charLength(QStringView text, qsizetype i)
{
    if (i >= text.size())
        return 0;
    return text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate() ? 2 : 1;
}

/** Walks a line as SplitCsvLine does; calls take(element) per element; true when a quote stays open. */
template <typename Take>
bool walkLine(QStringView line, QStringView separator, Take take)
{
    const bool oneChar = separator.size() == 1;
    const QChar sep = oneChar ? separator[0] : QChar();
    qsizetype p = 0;
    const qsizetype len = line.size();
    bool open = false;
    while (p < len) {
        if (line[p] == u'"') {
            const qsizetype q = line.indexOf(u'"', p + 1);
            if (q < 0) {
                take(line.mid(p + 1));
                open = true;
                p = len;
            } else {
                take(line.mid(p + 1, q - p - 1));
                // The character after the closing quote is passed over, a pair of surrogates as one.
                p = q + 1 + charLength(line, q + 1);
            }
        } else if (oneChar && line[p] == sep) {
            take(QStringView());
            ++p;
        } else {
            const qsizetype q = oneChar ? line.indexOf(sep, p) : -1;
            if (q < 0) {
                take(line.mid(p));
                p = len;
            } else {
                take(line.mid(p, q - p));
                p = q + 1;
            }
        }
    }
    return open;
}

/** Lines of a text: LF, CR LF or a lone CR ends a line, as in every reader here; no empty line after the last end. */
QList<QStringView> splitLines(QStringView text)
{
    QList<QStringView> lines;
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype end = start;
        while (end < text.size() && text[end] != u'\n' && text[end] != u'\r')
            ++end;
        lines.append(text.sliced(start, end - start));
        if (end < text.size())
            end += text[end] == u'\r' && end + 1 < text.size() && text[end + 1] == u'\n' ? 2 : 1;
        start = end;
    }
    return lines;
}

DvError binaryFile() { return DvError{DvErr::InvalidValue, u"Keine Adressdatei: die Datei enthält Binärdaten"_s}; }

DvError badEncoding(QStringView name)
{
    return DvError{DvErr::InvalidValue, u"Keine Adressdatei: der Text ist nicht gültig in %1 kodiert"_s.arg(name)};
}

/** Lines listed by number, at most the first twenty. */
QString lineList(const QList<qsizetype>& lines)
{
    constexpr qsizetype kShown = 20;
    QStringList numbers;
    for (qsizetype i = 0; i < lines.size() && i < kShown; ++i)
        numbers << QString::number(lines[i]);
    QString text = (lines.size() == 1 ? u"Zeile "_s : u"Zeilen "_s) + numbers.join(u", "_s);
    if (lines.size() > kShown)
        text += u" … (%1 Zeilen)"_s.arg(lines.size());
    return text;
}

/**
 * A file without a byte-order mark is decided as a whole; lines that read against that decision may read
 * wrong and are named: lines that are no UTF-8 in a UTF-8 file (put together by more than one program, or
 * cut inside a character), and lines that would read as UTF-8 in a file of the code page. Our own files
 * are Windows-1252 throughout, where a name may be valid UTF-8 by chance ("NESCAFÉ®"): their header
 * shows it, and they need no warning.
 */
void warnMixedLines(const QString& file, const QList<qsizetype>& ansiLines, const QList<qsizetype>& utf8LikeLines)
{
    if (!ansiLines.isEmpty())
        WriteErrorLog(file, DvErr::InvalidValue,
                      QString(lineList(ansiLines) + u" als Windows-1252 gelesen (kein gültiges UTF-8)"_s), 1);
    if (!utf8LikeLines.isEmpty())
        WriteErrorLog(file, DvErr::InvalidValue,
                      QString(lineList(utf8LikeLines)
                              + u" mit der übrigen Datei als Windows-1252 gelesen, obwohl auch gültiges UTF-8"_s),
                      1);
}

/** True when the text starts with the first line of one of our own address files. */
bool startsWithOwnHeader(QStringView text)
{
    qsizetype end = 0;
    while (end < text.size() && text[end] != u'\r' && text[end] != u'\n')
        ++end;
    const QStringView first = text.first(end);
    if (first == NabTagMapLine())
        return true;
    for (const QString& sep : {u";"_s, u","_s, u"\t"_s})
        if (first == AddrCsvHeaderLine(sep))
            return true;
    return false;
}

/** A text file as read: its text, and whether a byte-order mark named its encoding. */
struct FileText
{
    QString text;
    bool marked = false;
    QByteArray bytes; ///< as read, for a reader that decodes parts of an unmarked file itself
};

/**
 * The file's text. Spreadsheets and mail programs mark their Unicode exports with a byte-order mark;
 * a file without one is UTF-8 when it reads as such beyond ASCII (a spreadsheet's default on Linux), else
 * Windows-1252, as the export writes it, decided by its first line beyond ASCII. Refused (logged) when it
 * cannot be read, holds NUL characters, or does not decode in the encoding its mark names.
 */
std::optional<FileText> readFileText(const QString& file, bool decodeUnmarked = true)
{
    auto data = FileIo::readAll(file);
    if (!data || !*data) {
        WriteErrorLogFailure(file, data ? FsError::make(FsError::FileNotFound) : data.error());
        return std::nullopt;
    }
    auto read = DecodeAddressText(**data, decodeUnmarked ? TextFile::Unmarked::Decode : TextFile::Unmarked::Keep);
    if (!read) {
        WriteErrorLogFailure(file, read.error());
        return std::nullopt;
    }
    FileText out;
    out.marked = read->marked();
    if (read->encoding == TextFile::Encoding::Unmarked) {
        out.bytes = std::move(**data);
        return out;
    }
    if (!out.marked) {
        if (startsWithOwnHeader(read->text))
            read->utf8LikeLines.clear();
        warnMixedLines(file, read->ansiLines, read->utf8LikeLines);
    }
    out.text = std::move(read->text);
    return out;
}

std::optional<QString> readTextFile(const QString& file)
{
    auto read = readFileText(file);
    if (!read)
        return std::nullopt;
    return std::move(read->text);
}

/** The birthday and voice-box lines the GroupWise export adds to the comment go back to their fields. */
void splitNabComment(AddrRecord& r)
{
    QString& notes = r[AddrField::Notes];
    const qsizetype voice = notes.lastIndexOf(u"\r\nVoiceBox "_s);
    if (voice < 0)
        return;
    const qsizetype birthday = notes.lastIndexOf(u"\r\nGeburtstag "_s, voice);
    if (birthday < 0 || notes.mid(birthday + 2, voice - birthday - 2).contains(u"\r\n"_s)
        || notes.mid(voice + 2).contains(u"\r\n"_s))
        return;
    r[AddrField::VoiceBox] = notes.mid(voice + 11);
    r[AddrField::Birthday] = notes.mid(birthday + 13, voice - birthday - 13);
    notes.truncate(birthday);
}

class FileReader
{
public:
    FileReader(const DvArchive& archive, QString file, const AddrImportHooks& hooks)
        : m_archive(archive)
        , m_file(std::move(file))
        , m_hooks(hooks)
    {}
    int created() const { return m_created; }

    void add(const AddrRecord& record, std::optional<qint32> defaultAddress = std::nullopt)
    {
        if (auto made = CreateAddressEntry(m_archive, record, m_hooks, defaultAddress); made)
            ++m_created;
        else
            WriteErrorLogFailure(m_file, made.error());
    }

    void readCsv(const QString& separator);
    void readWorkbook();
    void readNab(const QString& separator);
    void readVCards();

private:
    const DvArchive& m_archive;
    QString m_file;
    const AddrImportHooks& m_hooks;
    int m_created = 0;
};

void FileReader::readCsv(const QString& separator)
{
    const auto text = readTextFile(m_file);
    if (!text)
        return;
    CsvRecordReader records(*text, separator);
    std::array<QString, 35> fields;
    if (!records.next(fields))
        return; // the header, not checked
    while (records.next(fields)) {
        Pump::tick();
        AddrRecord record;
        for (int j = 0; j < 26; ++j)
            record[j] = std::move(fields[size_t(j)]);
        add(record);
    }
}

void FileReader::readWorkbook()
{
    auto set = OpenExcelSheet(m_file, kSheet);
    if (!set)
        return; // OpenExcelSheet has logged it
    const int columns = std::min(set->fieldCount(), 26);
    if (set->RecordCount() > 0 && set->MoveFirst()) {
        while (!set->isEOF()) {
            AddrRecord record;
            for (int j = 0; j < columns; ++j)
                record[j] = set->value(j).value_or(QString());
            add(record);
            if (!set->MoveNext())
                break;
        }
    }
    (void)set->Close();
}

void FileReader::readNab(const QString& separator)
{
    const auto text = readTextFile(m_file);
    if (!text)
        return;
    const QList<QStringView> lines = splitLines(*text);
    if (lines.isEmpty())
        return;
    const QList<int> slots = NabColumnSlots(lines[0], separator);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        Pump::tick();
        QString line = lines[i].toString();
        // Our own export writes the comment over three lines inside its quotes: read them as one.
        if (QuoteOpenAtEnd(line, separator)) {
            QString joined = line;
            qsizetype next = i + 1;
            bool closed = false;
            for (; next < lines.size() && next - i <= kMaxContinuationLines; ++next) {
                // A quoted record type starts the next card, never a continuation.
                if (lines[next].startsWith(u'"'))
                    break;
                joined += u"\r\n"_s + lines[next];
                if (!QuoteOpenAtEnd(joined, separator)) {
                    closed = true;
                    break;
                }
            }
            if (closed) {
                line = joined;
                i = next;
            }
        }
        const auto fields = SplitCsvLine(line, separator);
        if (fields[0].compare(u"U"_s, Qt::CaseInsensitive) != 0)
            continue;
        AddrRecord record;
        for (int j = 1; j < 35 && j - 1 < slots.size(); ++j)
            if (const int r = slots[j - 1]; r >= 0)
                record[r] = fields[j];
        splitNabComment(record);
        add(record);
    }
}

void FileReader::readVCards()
{
    // The bytes of an unmarked file stay as they are: each value reads in the character set it names.
    const auto read = readFileText(m_file, false);
    if (!read)
        return;
    const VCardFile vcards = read->marked ? ReadVCardFile(read->text.toUtf8(), true) : ReadVCardFile(read->bytes);
    warnMixedLines(m_file, vcards.ansiLines, vcards.utf8LikeLines);
    if (!vcards.strayLines.isEmpty())
        WriteErrorLog(m_file, DvErr::InvalidValue,
                      QString(lineList(vcards.strayLines) + u" außerhalb jeder vCard übergangen"_s), 0);
    for (const VCardCard& card : vcards.cards) {
        Pump::tick();
        add(card.record, card.defaultAddress);
    }
    for (const VCardSkipped& skipped : vcards.skipped)
        WriteErrorLog(m_file, DvErr::InvalidValue,
                      QString(VCardSkippedName(skipped) + u" übergangen: "_s + skipped.reason), 0);
}

} // namespace

DvResult<TextFile::Text> DecodeAddressText(QByteArrayView bytes, TextFile::Unmarked unmarked)
{
    auto read = TextFile::decode(bytes, unmarked);
    if (!read)
        return std::unexpected(read.error().kind == TextFile::Refusal::BadEncoding ? badEncoding(read.error().encoding)
                                                                                   : binaryFile());
    return std::move(*read);
}

int GetAddressFileFormat(const QString& path)
{
    const qsizetype dot = path.lastIndexOf(u'.');
    if (dot < 0)
        return -1;
    const QString ext = path.mid(dot).toLower();
    if (ext == u".csv")
        return 5;
    if (ext == u".xls")
        return 6;
    if (ext == u".nab")
        return 7;
    if (ext == u".vcf")
        return 8;
    return -1;
}

std::array<QString, 35> SplitCsvLine(QStringView line, QStringView separator)
{
    std::array<QString, 35> out;
    int n = 0;
    walkLine(line, separator, [&](QStringView element) {
        if (n < 35)
            out[size_t(n)] = element.toString();
        ++n;
    });
    return out;
}

bool QuoteOpenAtEnd(QStringView line, QStringView separator)
{
    return walkLine(line, separator, [](QStringView) {});
}

CsvRecordReader::CsvRecordReader(QStringView text, QStringView separator)
    : m_text(text)
    , m_sep(separator.size() == 1 ? separator[0] : QChar())
    , m_oneChar(separator.size() == 1)
{}

bool CsvRecordReader::next(std::array<QString, 35>& fields)
{
    if (m_pos >= m_text.size())
        return false;
    qsizetype end = 0;
    if (!read(true, fields, end))
        read(false, fields, end);
    m_pos = end;
    return true;
}

qsizetype CsvRecordReader::lineEndAt(qsizetype i) const
{
    if (i >= m_text.size())
        return 0;
    if (m_text[i] == u'\n')
        return 1;
    // A CR alone ends a line as well: spreadsheets' "CSV (Macintosh)" ends every record so.
    if (m_text[i] == u'\r')
        return i + 1 < m_text.size() && m_text[i + 1] == u'\n' ? 2 : 1;
    return 0;
}

qsizetype CsvRecordReader::lineEndFrom(qsizetype i) const
{
    while (i < m_text.size() && !lineEndAt(i))
        ++i;
    return i;
}

bool CsvRecordReader::read(bool acrossLines, std::array<QString, 35>& fields, qsizetype& end) const
{
    const qsizetype len = m_text.size();
    for (QString& f : fields)
        f.clear();
    // On one line a quoted field stops at the line end, as the plain splitter reads it.
    const qsizetype limit = acrossLines ? len : lineEndFrom(m_pos);
    qsizetype p = m_pos;
    int n = 0;
    auto store = [&](QString value) {
        if (n < 35)
            fields[size_t(n)] = std::move(value);
        ++n;
    };
    while (p < len) {
        if (const qsizetype le = lineEndAt(p)) {
            end = p + le;
            return true;
        }
        if (m_text[p] == u'"') {
            QString value;
            bool crossed = false;
            bool closed = false;
            qsizetype q = p + 1;
            while (q < limit) {
                const qsizetype quote = m_text.indexOf(u'"', q);
                const qsizetype stop = quote < 0 || quote >= limit ? limit : quote;
                const QStringView chunk = m_text.sliced(q, stop - q);
                crossed = crossed || chunk.contains(u'\n') || chunk.contains(u'\r');
                value += chunk;
                q = stop;
                if (stop == limit)
                    break;
                if (quote + 1 < limit && m_text[quote + 1] == u'"') {
                    value += u'"';
                    q = quote + 2;
                    continue;
                }
                closed = true;
                break;
            }
            if (!closed) {
                // Never closed: across lines that is no field but a stray quote.
                if (acrossLines)
                    return false;
                store(std::move(value));
                p = limit;
                continue;
            }
            p = q + 1;
            // Across a line end, only a closing quote followed by the separator or the line end closes a field.
            if (crossed && p < len && !lineEndAt(p) && !(m_oneChar && m_text[p] == m_sep))
                return false;
            store(std::move(value));
            // The character after the closing quote is passed over whatever it is; a line end is kept.
            if (p < len && !lineEndAt(p))
                p += charLength(m_text, p);
        } else if (m_oneChar && m_text[p] == m_sep) {
            store({});
            ++p;
        } else {
            qsizetype q = p;
            while (q < len && !(m_oneChar && m_text[q] == m_sep) && !lineEndAt(q))
                ++q;
            store(m_text.sliced(p, q - p).toString());
            p = q < len && !lineEndAt(q) ? q + 1 : q;
        }
    }
    end = len;
    return true;
}

qint32 BitStringToFlags(const QString& text)
{
    if (text.isEmpty())
        return 0;
    const QStringList parts = text.split(u',');
    qint64 value = 0;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        bool ok = false;
        const qint16 digit = parts[i].trimmed().toShort(&ok);
        if (ok) {
            const qint64 sum = value + qint64(digit) * 32768;
            if (sum >= std::numeric_limits<qint32>::min() && sum <= std::numeric_limits<qint32>::max())
                value = sum;
        }
        if (i + 1 < parts.size()) {
            // Halve, a half going to the even neighbour.
            const qint64 down = value >= 0 ? value / 2 : -((-value + 1) / 2);
            value = (value % 2 == 0 || down % 2 == 0) ? down : down + 1;
        }
    }
    return qint32(value);
}

QList<int> NabColumnSlots(QStringView headerLine, QStringView separator)
{
    const QStringList& map = AddrTagColumns();
    qsizetype firstWeb = -1;
    for (qsizetype k = 0; k + 1 < map.size(); k += 2)
        if (map[k] == kNabWebTag) {
            firstWeb = k / 2;
            break;
        }
    const QStringList items =
        separator.isEmpty() ? QStringList{headerLine.toString()} : headerLine.toString().split(separator.toString());
    QList<int> slots(34, -1);
    int webSeen = 0;
    for (qsizetype i = 1; i < items.size(); ++i) {
        Pump::tick();
        const QString& item = items[i];
        const qsizetype colon = item.indexOf(u':');
        const QString tag = (colon < 0 ? item : item.left(colon)).trimmed();
        int index = -1;
        if (tag == kNabWebTag) {
            const qsizetype pair = firstWeb + webSeen;
            if (firstWeb >= 0 && pair * 2 + 1 < map.size() && map[pair * 2] == kNabWebTag)
                index = map[pair * 2 + 1].isEmpty() ? -1 : map[pair * 2 + 1].toInt();
            ++webSeen;
        } else {
            for (qsizetype k = 0; k + 1 < map.size(); k += 2)
                if (map[k] == tag) {
                    index = map[k + 1].isEmpty() ? -1 : map[k + 1].toInt();
                    break;
                }
        }
        if (i <= 34)
            slots[i - 1] = index;
    }
    return slots;
}

DvResult<void> CreateAddressEntry(const DvArchive& archive, const AddrRecord& r, const AddrImportHooks& hooks,
                                  std::optional<qint32> defaultAddress)
{
    if (archive.isNull())
        return fail(DvErr::ArchiveNotFound, u"Kein Zielarchiv"_s);
    auto item = hooks.createItem ? hooks.createItem(archive) : archive.CreateItem(DvKind::Address);
    if (!item)
        return std::unexpected(item.error());
    auto card = item->AsAddressItem();
    if (!card)
        return std::unexpected(card.error());
    DvAddressItem& c = *card;
    // A setter that fails leaves its member as the new card has it; the others still run.
    (void)c.SetSubject(r[AddrField::DisplayName]);
    (void)c.SetDisplayName(r[AddrField::DisplayName]);
    (void)c.SetFax(r[AddrField::Fax]);
    (void)c.SetLastName(r[AddrField::LastName]);
    (void)c.SetFirstName(r[AddrField::FirstName]);
    (void)c.SetMiddleName(r[AddrField::MiddleName]);
    (void)c.SetSalutation(r[AddrField::Salutation]);
    (void)c.SetTitle(r[AddrField::Title]);
    (void)c.SetBirthday(r[AddrField::Birthday]);
    (void)c.SetCompany(r[AddrField::Company]);
    (void)c.SetStreet(r[AddrField::Street]);
    (void)c.SetZipCode(r[AddrField::ZipCode]);
    (void)c.SetCity(r[AddrField::City]);
    (void)c.SetCountry(r[AddrField::Country]);
    (void)c.SetState(r[AddrField::State]);
    (void)c.SetWebSite(r[AddrField::WebSite]);
    (void)c.SetPhoneBusiness(r[AddrField::PhoneBusiness]);
    (void)c.SetPhonePrivate(r[AddrField::PhonePrivate]);
    (void)c.SetPhoneMobile(r[AddrField::PhoneMobile]);
    (void)c.SetFax2(r[AddrField::Fax2]);
    (void)c.SetEMail(r[AddrField::EMail]);
    (void)c.SetVoiceBox(r[AddrField::VoiceBox]);
    (void)c.SetSMS(r[AddrField::SMS]);
    (void)c.SetNotes(r[AddrField::Notes]);
    (void)c.SetCategory(BitStringToFlags(r[AddrField::Category]));
    (void)c.SetEMail2(r[AddrField::EMail2]);
    (void)c.SetPDACategory(r[AddrField::PDACategory].trimmed().toInt());
    // As the setters above: kept on the new card, written only by Save, whose failure is reported.
    if (defaultAddress)
        (void)c.SetDefaultAddress(*defaultAddress);
    // A card that did not reach the archive is a failure, not a success.
    if (auto saved = c.Save(); !saved)
        return std::unexpected(saved.error());
    return {};
}

namespace {

int importFile(AppContext& ctx, const QString& archiveId, const QString& file, const AddrImportHooks& hooks)
{
    const int format = GetAddressFileFormat(file);
    if (format < 0)
        return 0;
    auto archive = ctx.session.DvSession.GetArchive(archiveId);
    if (!archive) {
        WriteErrorLogFailure(file, archive.error());
        return 0;
    }
    FileReader reader(*archive, file, hooks);
    const AddressBookOptions& o = ctx.options.addressBook;
    switch (format) {
    case 5: reader.readCsv(o.AddrCsvSeparator); break;
    case 6: reader.readWorkbook(); break;
    case 7: reader.readNab(o.AddrNabSeparator); break;
    case 8: reader.readVCards(); break;
    default: break;
    }
    return reader.created();
}

void importFolder(AppContext& ctx, const QString& archiveId, const QString& folder, bool keepDirNames,
                  const AddrImportHooks& hooks);

} // namespace

int ImportAddressFile(AppContext& ctx, const QString& archiveId, const QString& file, const AddrImportHooks& hooks)
{
    // Every card saved with its own two syncs held the import to a few hundred cards a second: the
    // file's cards are made durable together at its end (joining the caller's batch if there is one).
    DvBatch batch(ctx.session.DvSession);
    const int made = importFile(ctx, archiveId, file, hooks);
    if (auto durable = batch.finish(); !durable)
        WriteErrorLogFailure(file, durable.error());
    return made;
}

void ImportAddressFolder(AppContext& ctx, const QString& archiveId, const QString& folder, bool keepDirNames,
                         const AddrImportHooks& hooks)
{
    // One batch for the whole tree: its cards and sub-archives are made durable together.
    DvBatch batch(ctx.session.DvSession);
    importFolder(ctx, archiveId, folder, keepDirNames, hooks);
    if (auto durable = batch.finish(); !durable)
        WriteErrorLogFailure(folder, durable.error());
}

namespace {

void importFolder(AppContext& ctx, const QString& archiveId, const QString& folder, bool keepDirNames,
                  const AddrImportHooks& hooks)
{
    const QString path = AddBackslash(NormalizeUncPath(folder));
    const QDir dir(path);
    if (!dir.exists()) {
        WriteErrorLogFailure(path, FsError::make(FsError::PathNotFound));
        return;
    }
    const QFileInfoList files = dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    for (const QFileInfo& f : files)
        importFile(ctx, archiveId, f.absoluteFilePath(), hooks);
    // Linked folders are not entered: they could lead back up the tree or out of it.
    const QFileInfoList subs = dir.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
    const DvServer& server = ctx.session.DvSession;
    for (const QFileInfo& sub : subs) {
        if (sub.isSymLink())
            continue;
        const QString subPath = sub.absoluteFilePath();
        const auto descriptor = ReadMailArcDescriptor(FolderAnchors::Frame(FolderAnchors::Frame::noFolder, subPath));
        // A folder without descriptor imports under its own name.
        const bool described = descriptor[0].typeId() == QMetaType::QString;
        const QString display = described ? descriptor[0].toString() : sub.fileName();
        const QString dirName = described ? descriptor[4].toString() : QString();
        auto target = server.GetArchive(archiveId);
        if (!target) {
            WriteErrorLogFailure(subPath, target.error());
            continue;
        }
        QString creation = display;
        // Only one plain folder name may ride along; anything else falls back to the display name.
        const bool plain = !dirName.isEmpty() && dirName != u"." && dirName != u".." && !dirName.contains(u'/')
                           && !dirName.contains(u'\\') && !dirName.contains(u'{') && !dirName.contains(u'}');
        if (keepDirNames && plain) {
            const QString probe = AddBackslash(target->ArchiveID().value_or(QString())) + dirName;
            if (!server.GetArchive(probe))
                creation = display + u'{' + dirName + u'}';
        }
        DvArchive child;
        const QString same =
            ctx.options.copyMove.CopyDblArcNames ? FindSameNamedSubArchive(*target, display) : QString();
        if (!same.isEmpty())
            if (auto found = server.GetArchive(same))
                child = *found;
        if (child.isNull()) {
            auto made = target->CreateSubArchive(creation);
            if (!made && creation != display)
                made = target->CreateSubArchive(display);
            if (!made) {
                WriteErrorLogFailure(subPath, made.error());
                continue;
            }
            child = *made;
            child.SetDisplayName(display);
            if (auto saved = child.Save(); !saved) {
                WriteErrorLogFailure(subPath, saved.error());
                continue;
            }
        }
        auto childId = child.ArchiveID();
        if (!childId) {
            WriteErrorLogFailure(subPath, childId.error());
            continue;
        }
        importFolder(ctx, *childId, subPath, keepDirNames, hooks);
    }
}

} // namespace

void ImportAddressBook(AppContext& ctx, const QString& archiveId, const QString& path, bool isFolder, bool keepDirNames,
                       const AddrImportHooks& hooks)
{
    if (isFolder)
        ImportAddressFolder(ctx, archiveId, path, keepDirNames, hooks);
    else
        ImportAddressFile(ctx, archiveId, path, hooks);
}
