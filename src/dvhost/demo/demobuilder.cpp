/*
 * Builds a complete small server tree on disk and returns its key paths and an open administrator
 * handle. The build order matters: folders and configuration files come first, then the root
 * archive's record, then the server is opened on them, and archives, entries, rules, logs and
 * resource files follow through that handle. Small helpers make a value, an archive or an entry
 * and hand failures up through TRY, so the first error ends the build and leaves what was written
 * so far. Where links or loops are needed, a folder's archive.dir is read, extended, replaced as a
 * whole and then invalidated on the server. The sample TIFF, WAV and MIME bytes are made in
 * memory, partly for the tree itself.
 */
#include "dvhost/demo/demobuilder.h"

#include "dvhost/dvbatch.h"

#include "dvhost/inifile.h"
#include "dvhost/store.h"
#include "platform/fs/filewrite.h"
#include "platform/fs/realpath.h"
#include "platform/mime/mimebridge.h"
#include "platform/text/cp1252.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QtEndian>

#include <climits>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {
// Evaluates expr once and, on failure, returns its error from the enclosing function, whatever
// value type that function's DvResult carries. A success value is dropped, so a result that is
// needed later has to be taken into a variable and tested by hand. The do/while form makes it one
// statement, which lets it stand as the body of a for without braces.
#define TRY(expr)                                                                                                      \
    do {                                                                                                               \
        auto _r = (expr);                                                                                              \
        if (!_r)                                                                                                       \
            return std::unexpected(_r.error());                                                                        \
    } while (0)

// The parent folder is made first, so callers can name a file in a folder that does not exist yet.
// A failure of either step is returned.
DvResult<void> writeFile(const QString& path, const QByteArray& bytes)
{
    TRY(FileIo::makePath(QFileInfo(path).path()));
    return StorePaths::writeFile(path, bytes);
}

// Status of a mail that has been opened. Mails meant to look unread get DvStatus::Received alone.
constexpr qint32 kReadMail = DvStatus::Received | DvStatus::Viewed;

// Eight upper-case hex digits, padded with zeros: 0x1A gives "0000001A". The cast to unsigned
// keeps a negative id at eight digits instead of a minus sign. Section names in users.ini and the
// users' archive namings both use this form, so they have to agree.
QString uid(qint32 id) { return QStringLiteral("%1").arg(quint32(id), 8, 16, QLatin1Char('0')).toUpper(); }

// The naming is a display name, optionally followed by a folder name in braces, as in
// "Allgemein{common}". The new archive comes back as a result, so callers that need no handle can
// wrap the call in TRY.
DvResult<DvArchive> sub(const DvArchive& parent, const QString& naming) { return parent.CreateSubArchive(naming); }

// A failed lookup becomes an empty string instead of an error. Callers append file names to the
// result, so it has to be used on archives that are known to exist.
QString idOf(const DvArchive& a) { return a.ArchiveID().value_or(QString()); }

// Local time, 09:00 unless given. A caller that wants midnight must pass the hour 0 explicitly, as
// the rules' dates do.
QDateTime at(int y, int m, int d, int h = 9, int min = 0) { return QDateTime(QDate(y, m, d), QTime(h, min)); }

// Fills a new mail but does not save it: the caller can still add attachments, a priority or an
// owner and must then call Save(). An empty html leaves both HTML fields unset. A failed setter
// returns its error and the item is never saved.
DvResult<DvItem> mail(const DvArchive& a, const QString& subject, const QString& from, const QString& fromName,
                      const QString& to, const QDateTime& date, qint32 status, const QString& text,
                      const QString& html = {})
{
    auto it = a.NewItem(DvKind::EMail);
    if (!it)
        return it;
    TRY(it->SetSubject(subject));
    TRY(it->SetField(DvFld::FldSender, DvValue::fromText(from)));
    TRY(it->SetField(DvFld::FldSRFromDisplay, DvValue::fromText(fromName)));
    TRY(it->SetField(DvFld::FldReceiver, DvValue::fromText(to)));
    // The receiver is held twice, as plain text above and as a one-row table here, with the
    // address in the first cell and the second left empty. Both must name the same address.
    DvTable t;
    t.rows << QStringList{to, QString()};
    TRY(it->SetField(DvFld::FldRecipient, DvValue::fromTable(t)));
    TRY(it->SetField(DvFld::FldDate, DvValue::fromDateTime(date)));
    TRY(it->SetField(DvFld::FldStatus, DvValue::fromInt(status)));
    TRY(it->SetField(DvFld::FldTextContent, DvValue::fromText(text)));
    TRY(it->SetField(DvFld::FldCharset, DvValue::fromText(u"utf-8"_s)));
    if (!html.isEmpty()) {
        TRY(it->SetField(DvFld::FldHtmlContent, DvValue::fromText(html)));
        TRY(it->SetField(DvFld::FldHtmlDisplayContent, DvValue::fromText(html)));
    }
    TRY(it->SetField(DvFld::FldExternal, DvValue::fromBool(true)));
    // The message id is derived from the subject, so two mails with the same subject get the same
    // id. sampleMime() uses the same scheme but hands the id over without angle brackets.
    TRY(it->SetField(DvFld::FldMsgId, DvValue::fromText(QStringLiteral("<%1@demo.invalid>").arg(qHash(subject)))));
    return it;
}

// Stores settings as an entry: the lines, mostly KEY=value pairs, are joined with CRLF into the
// text content, and the document type marks the entry. Unlike mail() it saves the entry itself. An
// empty list gives an empty text.
DvResult<void> systemEntry(const DvArchive& a, const QString& subject, const QStringList& lines, const QDateTime& date)
{
    auto it = a.NewItem(DvKind::EMail);
    if (!it)
        return std::unexpected(it.error());
    TRY(it->SetSubject(subject));
    TRY(it->SetField(DvFld::FldDate, DvValue::fromDateTime(date)));
    TRY(it->SetField(DvFld::FldTextContent, DvValue::fromText(lines.join(u"\r\n"_s))));
    TRY(it->SetField(DvFld::FldDocType, DvValue::fromInt(-52)));
    return it->Save();
}

// Builds one record for the receive or send log. The editor x writes its values straight into r,
// and the text entries are then set on the same record. Texts are encoded as CP1252, so characters
// outside that code page cannot be kept as they are. The folder entry stays empty, since a log
// line names no archive.
ArcRecord logRecord(quint32 number, int kind, const QString& subject, const QString& sender, const QString& to,
                    const QDateTime& date, qint32 sendStatus)
{
    ArcRecord r;
    IndexEditor x(r);
    x.setFormat(IndexView::Live);
    x.setKind(quint8(kind));
    x.setNumber(number);
    x.setStatus(DvStatus::Received);
    x.setDate(DvValue::wallSeconds(date));
    x.setSendStatus(sendStatus);
    x.setMessageType(kind == DvKind::Fax ? DvMsgType::Fax : DvMsgType::EMail);
    r.setEntries({{ArcTag::Folder, {}},
                  {ArcTag::Subject, Cp1252::encode(subject)},
                  {ArcTag::Sender, Cp1252::encode(sender)},
                  {ArcTag::Receiver, Cp1252::encode(to)}});
    return r;
}
} // namespace

// Writes the file front to back with offsets worked out beforehand: 8 bytes of header, then the
// directory with a 2-byte count, nine 12-byte entries and a 4-byte end mark, then one byte of
// pixels. That makes 8 + 2 + 108 + 4 + 1 = 123 bytes. TIFF wants the tags in ascending order, so a
// new one must be put in its place and counted.
QByteArray DemoBuilder::tinyTiff()
{
    // 1×1 bilevel image, little-endian, uncompressed.
    QByteArray b;
    auto u16 = [&b](quint16 v) {
        char c[2];
        qToLittleEndian(v, c);
        b.append(c, 2);
    };
    auto u32 = [&b](quint32 v) {
        char c[4];
        qToLittleEndian(v, c);
        b.append(c, 4);
    };
    b.append("II", 2);
    u16(42);
    u32(8);
    const quint16 tags[][2] = {{256, 1}, {257, 1}, {258, 1}, {259, 1}, {262, 0},
                               {273, 0}, {277, 1}, {278, 1}, {279, 1}};
    // The entry count must equal the number of rows in tags; the 9 in the strip offset below is
    // the same count.
    u16(9);
    for (const auto& t : tags) {
        u16(t[0]);
        // Strip offset and strip length are written as LONG (4), the others as SHORT (3). A SHORT
        // sits in the first two bytes of the 4-byte value field, which is just where writing it as
        // a little-endian 32-bit number puts it.
        u16(t[0] == 273 || t[0] == 279 ? 4 : 3);
        u32(1);
        // The strip offset points behind the directory: 8 + 2 + 9 * 12 + 4 = 122, the position of
        // the single pixel byte appended last. Adding a tag moves it by 12.
        if (t[0] == 273)
            u32(8 + 2 + 9 * 12 + 4);
        else
            u32(t[1]);
    }
    // Zero as the next directory's offset ends the chain: the file has one page.
    u32(0);
    // Pixels fill a byte from its top bit, so 0x80 sets the one pixel. With photometric value 0
    // (white is zero) a set bit is black.
    b.append(char(0x80));
    return b;
}

// Makes a tenth of a second of sound: 800 samples of 8-bit mono PCM at 8000 Hz. At one byte a
// sample the byte rate equals the sample rate and the block size is 1, so those header values have
// to change together if the format does.
QByteArray DemoBuilder::tinyWav()
{
    QByteArray b;
    auto u16 = [&b](quint16 v) {
        char c[2];
        qToLittleEndian(v, c);
        b.append(c, 2);
    };
    auto u32 = [&b](quint32 v) {
        char c[4];
        qToLittleEndian(v, c);
        b.append(c, 4);
    };
    const quint32 samples = 800;
    b.append("RIFF", 4);
    // The RIFF length leaves out its own 8 leading bytes: 36 bytes of remaining header plus 800
    // samples give 836 in a file of 844 bytes.
    u32(36 + samples);
    b.append("WAVEfmt ", 8);
    u32(16);
    u16(1);
    u16(1);
    u32(8000);
    u32(8000);
    u16(1);
    u16(8);
    b.append("data", 4);
    u32(samples);
    // A square wave around 128, the silent level of unsigned 8-bit samples. Eight samples at 88
    // alternate with eight at 168, a period of 16 samples and so 500 Hz at this rate.
    for (quint32 i = 0; i < samples; ++i)
        b.append(char(128 + ((i / 8) % 2 ? 40 : -40)));
    return b;
}

// Builds a MIME message with a text part, an HTML part and one text attachment. Date and texts are
// fixed, so the caller's three arguments are what varies. The umlauts in subject and body exercise
// the encoding of non-ASCII text.
QByteArray DemoBuilder::sampleMime(const QString& subject, const QString& from, const QString& to)
{
    MimeMessage m;
    m.subject = subject;
    m.from.address = from;
    m.to = {MimeAddress{{}, to}};
    m.date = QDateTime(QDate(2024, 6, 3), QTime(9, 15));
    m.messageId = QStringLiteral("%1@demo.invalid").arg(qHash(subject));
    m.charset = "utf-8";
    m.text = u"Grüße aus Köln – Änderungen für Müller & Söhne.\n"_s;
    m.html = u"<html><body><p>Grüße aus <b>Köln</b></p></body></html>\n"_s;
    m.attachments.append(MimeAttachment{u"notiz.txt"_s, "text/plain", {}, false, "Anlage zur Demo\r\n"});
    return MimeBridge::build(m);
}

// Adds a record for target to holder's archive.dir, so that the archive shows up in a second place
// under another name. The target is resolved before the holder is touched, so an unknown target
// changes nothing on disk. The holder's list is then read, extended and written back whole. A
// second call with the same arguments appends a second record.
DvResult<void> DemoBuilder::addLink(DvServer& server, const QString& holder, const QString& target, const QString& name)
{
    auto store = server.store();
    auto t = server.GetArchiveByDir(target);
    if (!t)
        return std::unexpected(t.error());
    // The link starts as a copy of the target's own record when one can be read, and as a fresh
    // record otherwise. A failed read is not an error here.
    ArcRecord rec;
    if (auto a = store->records().add(t->impl()->ref.folder, FolderAnchors::nowhere()); a && (*a)->record)
        rec = *(*a)->record;
    rec.setLinkFlag(true);
    // The result is checked because the name comes from the caller. Nothing has been written at
    // this point, so a refused name leaves the holder as it was.
    if (!rec.setEntries(
            {{ArcTag::Folder, Cp1252::encode(t->impl()->ref.archiveId)}, {ArcTag::Name, Cp1252::encode(name)}}))
        return fail(DvErr::InvalidName, QStringLiteral("Ungültiger Name: %1").arg(name));
    auto dir = store->records().dir(holder, FolderAnchors::nowhere());
    if (!dir)
        return std::unexpected(dir.error());
    // A copy of the list: appending detaches it, so the records the store handed out stay
    // unchanged until the file has been replaced.
    QList<ArcRecord> recs = (*dir)->records;
    recs.append(rec);
    TRY(RecordFile::replace(
        StorePaths::fileIn(FolderAnchors::Frame(FolderAnchors::Frame::noFolder, holder), u"archive.dir"_s), recs));
    // The file was replaced without going through the server, so the server has to drop what it
    // knows of this folder. Otherwise later reads could miss the new record.
    server.Invalidate(holder);
    return {};
}

// Makes a chain of archives nested levels deep whose real path may grow past PATH_MAX, and returns
// the link of each level, outermost first. Level 1 is made in the parent's own folder and each
// further one through the link of the level above. With levels at 0 or below the list is empty,
// though the link folder is still made. A failure midway leaves the levels made so far.
DvResult<QStringList> DemoBuilder::addDeepChain(DvServer& server, const QString& parent, int levels,
                                                const QString& linkFolder, const QString& folderName)
{
    auto top = server.GetArchive(parent);
    if (!top)
        return std::unexpected(top.error());
    auto store = server.store();
    const QString links = store->archiveRoot() + u'/' + linkFolder;
    if (!FileIo::makePath(links))
        return fail(DvErr::WriteFailed, u"Ordner nicht angelegt: "_s + links);
    // A level's record names the link rather than the real folder, so the path kept in it stays
    // short at any depth.
    const auto record = [](const QString& folder, int level) {
        ArcRecord rec;
        rec.markOurs();
        rec.setEntries({{ArcTag::Folder, Cp1252::encode(folder)},
                        {ArcTag::Name, Cp1252::encode(QString(u"Ebene "_s + QString::number(level)))}});
        return rec;
    };
    QStringList ids;
    QString holder = top->impl()->ref.folder;
    // The real folders grow one name per level; each is made and named through the link to the
    // one above, so no path handed to the kernel here is longer than the link's.
    QString real = RealPath::resolve(holder).value_or(holder);
    for (int level = 1; level <= levels; ++level) {
        real += u'/' + folderName;
        const QString link = links + u'/' + QString::number(level);
        // While the real path fits, the link points at it directly and is resolved in one step.
        // Beyond that the target is relative to the link folder: with folderName "x", link 5
        // points at "4/x", that is into the folder behind link 4. Such links lead through one
        // another, and each level past the limit adds a step to the resolution.
        const QString target = real.size() < PATH_MAX ? real : QString::number(level - 1) + u'/' + folderName;
        // The folder is made before the link to it. mkdir fails on a folder that exists, so a
        // second run with the same parent and folder name stops here instead of mixing two chains.
        if (!QDir().mkdir(holder + u'/' + folderName)
            || ::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()) != 0)
            return fail(DvErr::WriteFailed, u"Ebene nicht angelegt: "_s + link);
        auto dir = store->records().dir(holder, FolderAnchors::nowhere());
        if (!dir)
            return std::unexpected(dir.error());
        // Records already in the holder are kept, because the file is replaced as a whole. On
        // level 1 the parent may already have other sub-archives.
        QList<ArcRecord> recs = (*dir)->records;
        recs.append(record(link, level));
        TRY(RecordFile::replace(
            StorePaths::fileIn(FolderAnchors::Frame(FolderAnchors::Frame::noFolder, holder), u"archive.dir"_s), recs));
        server.Invalidate(holder);
        ids << link;
        // From here on the link stands for the level just made: the next folder is created through
        // it and the next record goes into its archive.dir.
        holder = link;
    }
    return ids;
}

// Saves count numbered mails, from startIndex on. Every value follows from the number, so the same
// call gives the same mails and a later startIndex continues the series. A count of 0 or less adds
// nothing, and an error leaves the mails before it saved. There is no batch in here; build() has
// one open around its call.
DvResult<void> DemoBuilder::addMails(DvArchive& archive, int count, int startIndex)
{
    for (int i = 0; i < count; ++i) {
        const int n = startIndex + i;
        auto it = archive.NewItem(DvKind::EMail);
        if (!it)
            return std::unexpected(it.error());
        TRY(it->SetSubject(QStringLiteral("Bestellung %1").arg(n)));
        // Senders repeat after 97 numbers, so a large run has many mails for each customer: 5, 102
        // and 199 all come from kunde5. Address and display name use the same remainder and so
        // belong together.
        TRY(it->SetField(DvFld::FldSender, DvValue::fromText(QStringLiteral("kunde%1@example.invalid").arg(n % 97))));
        TRY(it->SetField(DvFld::FldSRFromDisplay, DvValue::fromText(QStringLiteral("Kunde %1").arg(n % 97))));
        // Mails lie ten minutes apart, counted from 1 January 2024, 09:00; number 144 falls on 2
        // January, 09:00. The product is taken in 64 bits because an int would overflow from
        // number 3579140 on.
        TRY(it->SetField(DvFld::FldDate, DvValue::fromDateTime(at(2024, 1, 1).addSecs(qint64(n) * 600))));
        // Numbers divisible by 3 stay unread, so a third of a long run is new mail.
        TRY(it->SetField(DvFld::FldStatus, DvValue::fromInt(n % 3 ? kReadMail : DvStatus::Received)));
        TRY(it->SetField(DvFld::FldTextContent,
                         DvValue::fromText(QStringLiteral("Bitte liefern Sie Position %1.").arg(n))));
        TRY(it->Save());
    }
    return {};
}

// Runs the whole construction in one pass and returns the tree's paths, or the first error. It
// does not clean up after a failure: the archive folder stays behind, and a second attempt on the
// same root is then refused.
DvResult<DemoTree> DemoBuilder::build(const DemoOptions& o)
{
    DemoTree tree;
    tree.root = QDir::cleanPath(QDir(o.root).absolutePath());
    const QString root = tree.root;
    const QString admin = o.adminLogin.isEmpty() ? DvHostAPI::loginName() : o.adminLogin;
    // Tested before anything is created, so an existing tree is never written into. A root that
    // exists without an archive folder is accepted.
    if (QDir(root + u"/archive"_s).exists())
        return fail(DvErr::FolderInUse, QStringLiteral("Verzeichnis wird bereits verwendet: %1").arg(root));
    for (const char* d : {"archive", "config", "code", "resources/coversheets", "resources/faxtemplates",
                          "resources/broadcast", "resources/graphics", "spool/out"})
        if (!FileIo::makePath(root + QLatin1Char('/') + QLatin1String(d)))
            return fail(DvErr::WriteFailed,
                        QStringLiteral("Schreibfehler: %1 (%2)").arg(root, u"Ordner nicht anlegbar"_s));
    tree.archiveRoot = root + u"/archive"_s;
    // These ids appear again as numbers in the user sections, in the list of user trees and as
    // owner of one entry below. A changed id has to be changed in each of those places.
    tree.adminUid = uid(0x1A);
    tree.berndUid = uid(0x1B);
    tree.claraUid = uid(0x1C);

    IniFile server;
    server.setValue(u"Server"_s, u"Description"_s, o.serverName);
    server.setValue(u"Server"_s, u"BackendType"_s, u"0"_s);
    server.setValue(u"Server"_s, u"BackendDescription"_s, u"Linux-Dateisystem"_s);
    server.setValue(u"Server"_s, u"Product"_s, u"3"_s);
    server.setValue(u"Server"_s, u"ProductName"_s, u"Dorvan"_s);
    server.setValue(u"Site"_s, u"Company"_s, u"Müller & Söhne GmbH"_s);
    server.setValue(u"Site"_s, u"SiteEnvironment"_s, u"Demo"_s);
    server.setValue(u"Site"_s, u"SiteID"_s, u"DEMO-0001"_s);
    server.setValue(u"Site"_s, u"SiteIDChg"_s, u"2024-01-15 10:00:00"_s);
    server.setValue(u"Site"_s, u"SiteReg"_s, u"REG-4711"_s);
    server.setValue(u"Spool"_s, u"OutFolder"_s, root + u"/spool/out"_s);
    TRY(server.save(root + u"/config/server.ini"_s));

    IniFile users;
    auto user = [&users](qint32 id, const QString& name, const QString& login, const QString& mail,
                         const QString& rights) {
        // One section per user, named after the id in its eight-digit form, for example "User
        // 0000001A". The administrator's Card values below are written into the same section.
        const QString sec = u"User "_s + uid(id);
        users.setValue(sec, u"Name"_s, name);
        users.setValue(sec, u"Login"_s, login);
        users.setValue(sec, u"EMail"_s, mail);
        users.setValue(sec, u"Rights"_s, rights);
    };
    // The login written here is the one OpenRoot() is given further down, so the tree is opened as
    // this user.
    user(0x1A, u"Anna Admin"_s, admin, u"anna@example.invalid"_s, u"0x00001010"_s);
    users.setValue(u"User "_s + tree.adminUid, u"Card.DisplayName"_s, u"Anna Admin"_s);
    users.setValue(u"User "_s + tree.adminUid, u"Card.Company"_s, u"Müller & Söhne GmbH"_s);
    users.setValue(u"User "_s + tree.adminUid, u"Card.City"_s, u"Köln"_s);
    // The value holds a backslash followed by an n, not a line break, which keeps the note on one
    // line of the INI file.
    users.setValue(u"User "_s + tree.adminUid, u"Card.Notes"_s, u"Administratorin\\nZentrale"_s);
    user(0x1B, u"Bernd Berger"_s, u"bernd"_s, u"bernd@example.invalid"_s, u"0x00000001"_s);
    user(0x1C, u"Clara Klein"_s, u"clara"_s, u"clara@example.invalid"_s, u"0x00102200"_s);
    TRY(users.save(root + u"/config/users.ini"_s));

    // The other archives are created through their parent. The root archive has none, so its
    // record is written by hand, and this must happen before the server is opened.
    ArcRecord rootAdd;
    rootAdd.markOurs();
    rootAdd.setU32(12, quint32(DvValue::wallSeconds(at(2024, 1, 15))));
    rootAdd.setEntries({{ArcTag::Folder, Cp1252::encode(tree.archiveRoot)}, {ArcTag::Name, "Archive"}});
    TRY(RecordFile::replace(tree.archiveRoot + u"/archive.add"_s, {rootAdd}));

    // The configuration files and the root record are on disk by now. Later steps work through
    // this handle or write files next to what it creates.
    auto srv = DvHostAPI::OpenRoot(root, o.serverName, admin);
    if (!srv)
        return std::unexpected(srv.error());
    tree.admin = *srv;
    // Thousands of entries: made durable together, not one sync each.
    DvBatch batch(*srv);
    // Type 0 is the root archive, the parent of the top-level archives made below.
    auto rootA = srv->GetArchiveByType(0);
    if (!rootA)
        return std::unexpected(rootA.error());

    auto userRoot = sub(*rootA, u"Benutzer{user}"_s);
    if (!userRoot)
        return std::unexpected(userRoot.error());
    auto common = sub(*rootA, u"Allgemein{common}"_s);
    if (!common)
        return std::unexpected(common.error());
    for (const char* naming : {"Faxbox{faxbox}", "Adressbuch{address}", "Textbausteine{textmod}", "Web{web}",
                               "Gruppen{groups}", "News{news}", "Vorlagen{templates}", "TV-Index{tvindex}"})
        TRY(sub(*rootA, QString::fromUtf8(naming)));
    auto forms = sub(*rootA, u"Formulare{forms}"_s);
    if (!forms)
        return std::unexpected(forms.error());
    TRY(sub(*forms, u"Include{include}"_s));
    auto system = sub(*rootA, u"System{SYSTEM}"_s);
    if (!system)
        return std::unexpected(system.error());
    auto dorvan = sub(*system, u"Dorvan{DORVAN}"_s);
    if (!dorvan)
        return std::unexpected(dorvan.error());
    auto domains = sub(*dorvan, u"Domains{DOMAINS}"_s);
    if (!domains)
        return std::unexpected(domains.error());
    // The five results are tested together afterwards, so a failure is reported with one general
    // message instead of the error of the archive concerned.
    auto nosend = sub(*domains, u"Nicht erlaubte Domains{NOSEND}"_s);
    auto yessend = sub(*domains, u"Erlaubte Domains{YESSEND}"_s);
    auto authdoms = sub(*domains, u"Authentifizierungs Domains{AUTHDOMS}"_s);
    auto etrndoms = sub(*domains, u"ETRN Domains{ETRNDOMS}"_s);
    auto grab = sub(*dorvan, u"Grabbing{DVGRAB}"_s);
    if (!nosend || !yessend || !authdoms || !etrndoms || !grab)
        return fail(DvErr::WriteFailed, u"Schreibfehler: Systemarchive"_s);
    auto resource = sub(*rootA, u"Ressourcen{resource}"_s);
    if (!resource)
        return std::unexpected(resource.error());
    TRY(sub(*resource, u"Projekte{project}"_s));

    // The users' own trees.
    struct U
    {
        qint32 id;
        QString name;
    };
    DvArchive adminIn, adminLinks, adminAddress, adminCalendar, adminTasks, adminOut, adminTop;
    // Each user gets the same set of archives below the common user folder. The braces hold the
    // user's id, so the folder does not depend on the display name.
    for (const U& u : {U{0x1A, u"Anna Admin"_s}, U{0x1B, u"Bernd Berger"_s}, U{0x1C, u"Clara Klein"_s}}) {
        auto top = sub(*userRoot, u.name + u"{"_s + uid(u.id) + u"}"_s);
        if (!top)
            return std::unexpected(top.error());
        // Keyed by the full naming string, braces included. The lookups below must repeat it
        // letter for letter: value() gives a default-made archive for an unknown key and reports
        // no error.
        QHash<QString, DvArchive> made;
        for (const char* naming :
             {"Eingang{in}", "Ausgang{out}", "Textbausteine{textmod}", "Kontakte{contacts}", "Entwürfe{drafts}",
              "Adressen{address}", "Kalender{calendar}", "Erinnerungen{$remind$}", "Aufgaben{tasks}", "Links{links}",
              "Vorlagen{templates}", "Portal{portal}"}) {
            auto a = sub(*top, QString::fromUtf8(naming));
            if (!a)
                return std::unexpected(a.error());
            made.insert(QString::fromUtf8(naming), *a);
        }
        auto sys = sub(*top, u"System{system}"_s);
        if (!sys)
            return std::unexpected(sys.error());
        for (const char* naming : {"Papierkorb{trash}", "News{news}", "Spam{spam}"})
            TRY(sub(*sys, QString::fromUtf8(naming)));
        // Notifier: the user's own in box and the common archive.
        const QByteArray remind = "[ArchivePath]\r\nArchive0=" + Cp1252::encode(idOf(made.value(u"Eingang{in}"_s)))
                                  + "\r\nArchive1=-" + Cp1252::encode(QString(tree.archiveRoot + u"/common"_s))
                                  + "\r\n[DVREMIND]\r\nADDCOMMONIN_DEMO = False\r\n";
        // The file lies in the user's top folder and is CP1252 with CRLF line ends. Its path to
        // the common archive is put together from the archive root and "common", the text in
        // braces of "Allgemein{common}", so renaming that folder means changing both places.
        TRY(writeFile(idOf(*top) + u"/dvremind.ini"_s, remind));
        // The administrator's archives are kept beyond the loop, because the sample entries, links
        // and rules below go into them.
        if (u.id == 0x1A) {
            adminTop = *top;
            adminIn = made.value(u"Eingang{in}"_s);
            adminOut = made.value(u"Ausgang{out}"_s);
            adminLinks = made.value(u"Links{links}"_s);
            adminAddress = made.value(u"Adressen{address}"_s);
            adminCalendar = made.value(u"Kalender{calendar}"_s);
            adminTasks = made.value(u"Aufgaben{tasks}"_s);
        }
    }
    tree.adminIn = idOf(adminIn);

    // A nested common tree with a link and a circular record.
    auto vertrieb = sub(*common, u"Vertrieb"_s);
    if (!vertrieb)
        return std::unexpected(vertrieb.error());
    auto y2024 = sub(*vertrieb, u"2024"_s);
    if (!y2024)
        return std::unexpected(y2024.error());
    TRY(sub(*y2024, u"Q1"_s));
    TRY(sub(*y2024, u"Q2"_s));
    TRY(sub(*vertrieb, u"Angebote & Aufträge"_s));
    TRY(sub(*common, u"Projekte Süd"_s));
    tree.vertrieb = idOf(*vertrieb);
    tree.vertrieb2024 = idOf(*y2024);
    // Now one archive can be reached by two ways: from the common tree and from the
    // administrator's links. The next call does the reverse and shows a user's in box inside the
    // common archive.
    TRY(addLink(*srv, idOf(adminLinks), tree.vertrieb, u"Vertrieb"_s));
    TRY(addLink(*srv, idOf(*common), tree.adminIn, u"Eingang Anna"_s));
    {
        // A record in 2024 that points back up to Vertrieb (circular reference).
        auto store = srv->store();
        // Read after Q1 and Q2 have been created, since the file is written back whole and their
        // records must be in the list.
        auto dir = store->records().dir(tree.vertrieb2024, FolderAnchors::nowhere());
        if (!dir)
            return std::unexpected(dir.error());
        QList<ArcRecord> recs = (*dir)->records;
        // This makes the loop Vertrieb, 2024, Vertrieb. Written by hand instead of by addLink(),
        // the record does not get the link flag set, so code that walks the tree cannot rely on
        // that flag to stop and needs a check of its own.
        ArcRecord back;
        back.markOurs();
        back.setEntries(
            {{ArcTag::Folder, Cp1252::encode(tree.vertrieb)}, {ArcTag::Name, Cp1252::encode(u"Zurück zu Vertrieb"_s)}});
        recs.append(back);
        TRY(RecordFile::replace(tree.vertrieb2024 + u"/archive.dir"_s, recs));
        // As in addLink(), the server has to forget its view of the folder once the file has been
        // replaced behind it.
        srv->Invalidate(tree.vertrieb2024);
    }
    // Remote access, sort order and a greeting in Vertrieb.
    TRY(writeFile(tree.vertrieb + u"/archive.ini"_s,
                  "[DvHost Archive Access "
                  "Form]\r\nUserName=aussendienst\r\nPassWord=demo\r\n[ArchiveProperties]\r\nLayoutFile=\r\n"));
    TRY(writeFile(tree.vertrieb + u"/access.ini"_s, QByteArray()));
    {
        QByteArray srt(146, '\0');
        srt[4] = 6;
        srt[5] = 4;
        TRY(writeFile(tree.vertrieb + u"/archive.srt"_s, srt));
    }
    TRY(writeFile(tree.vertrieb + u"/public.wav"_s, tinyWav()));

    // Entries of every kind in the administrator's in box.
    const QString tmp = srv->store()->tempFolder();
    // Source files for the attachments and bodies below. They must exist before Add() and
    // SetBodyFile() are given their paths.
    TRY(writeFile(tmp + u"/Preisliste.txt"_s, QString(u"Artikel;Preis\r\nÖlfilter;12,50\r\n"_s).toUtf8()));
    TRY(writeFile(tmp + u"/Logo.tif"_s, tinyTiff()));
    TRY(writeFile(tmp + u"/fax.tif"_s, tinyTiff()));
    TRY(writeFile(tmp + u"/voice.wav"_s, tinyWav()));
    {
        auto m = mail(adminIn, u"Angebot für Müller & Söhne"_s, u"einkauf@mueller.invalid"_s, u"Jürgen Müller"_s,
                      u"anna@example.invalid"_s, at(2024, 6, 3, 9, 15), kReadMail,
                      u"Grüße aus Köln – Änderungen für Müller & Söhne.\r\n"_s,
                      u"<html><body><p>Grüße aus <b>Köln</b></p></body></html>"_s);
        if (!m)
            return std::unexpected(m.error());
        // The order counts: attachments go in before the MIME source is built from the item, so
        // that the source contains them, and Save() follows once the source is set. A field
        // changed between these steps would leave source and entry telling different things.
        auto atts = m->Attachments();
        TRY(atts->Add(tmp + u"/Preisliste.txt"_s, u""_s));
        TRY(atts->Add(tmp + u"/Logo.tif"_s, u"Firmenlogo"_s));
        // Its MIME source is the mail as the entry holds it, so the stored chunk is current.
        auto source = MimeMessageFromItem(*m);
        if (!source)
            return std::unexpected(source.error());
        TRY(m->SetMimeSource(MimeBridge::build(*source)));
        TRY(m->Save());
        auto m2 = mail(adminIn, u"Reklamation Lieferung 4711"_s, u"service@kunde.invalid"_s, u"Service Kunde"_s,
                       u"anna@example.invalid"_s, at(2024, 6, 4, 14, 2), DvStatus::Received,
                       u"Die Lieferung ist unvollständig."_s);
        if (!m2)
            return std::unexpected(m2.error());
        TRY(m2->SetField(DvFld::FldPriority, DvValue::fromInt(2)));
        TRY(m2->Save());
        auto failed = mail(adminOut, u"Nicht zustellbar: Rundschreiben"_s, u"anna@example.invalid"_s, u"Anna Admin"_s,
                           u"verteiler@example.invalid"_s, at(2024, 6, 5), DvStatus::Viewed, u"Rundschreiben Juni"_s);
        if (!failed)
            return std::unexpected(failed.error());
        // The send log below has a record with the same send status, receiver and date. The two
        // are kept in step by hand.
        TRY(failed->SetField(DvFld::FldSendStatus, DvValue::fromInt(17)));
        TRY(failed->Save());
        auto pending = mail(adminOut, u"Wartet auf Versand"_s, u"anna@example.invalid"_s, u"Anna Admin"_s,
                            u"partner@example.invalid"_s, at(2024, 6, 6), 0, u"Bitte bestätigen."_s);
        if (!pending)
            return std::unexpected(pending.error());
        // An outgoing mail that has not been sent yet: its status is 0 and its send status differs
        // from the failed one above, so the out box holds both cases.
        TRY(pending->SetField(DvFld::FldSendStatus, DvValue::fromInt(-1)));
        TRY(pending->Save());

        auto fax = adminIn.NewItem(DvKind::Fax);
        if (!fax)
            return std::unexpected(fax.error());
        TRY(fax->SetSubject(u"Fax von +49 221 4711"_s));
        TRY(fax->SetField(DvFld::FldSender, DvValue::fromText(u"+49 221 4711"_s)));
        TRY(fax->SetField(DvFld::FldPages, DvValue::fromInt(1)));
        TRY(fax->SetField(DvFld::FldComment, DvValue::fromText(u"Bestellung per Fax"_s)));
        TRY(fax->SetField(DvFld::FldDate, DvValue::fromDateTime(at(2024, 6, 3, 11, 30))));
        // Fax and voice entries carry their content as a body file, unlike the mails, whose text
        // is a field. The type of the file fits the kind: an image here, a sound for the voice
        // message.
        TRY(fax->SetBodyFile(tmp + u"/fax.tif"_s));
        TRY(fax->Save());
        auto voice = adminIn.NewItem(DvKind::Voice);
        if (!voice)
            return std::unexpected(voice.error());
        TRY(voice->SetSubject(u"Sprachnachricht von Jörg"_s));
        TRY(voice->SetField(DvFld::FldSender, DvValue::fromText(u"+49 89 1234"_s)));
        TRY(voice->SetField(DvFld::FldDate, DvValue::fromDateTime(at(2024, 6, 3, 12, 5))));
        TRY(voice->SetBodyFile(tmp + u"/voice.wav"_s));
        TRY(voice->Save());

        auto dmail = adminIn.NewItem(DvKind::DMail);
        if (!dmail)
            return std::unexpected(dmail.error());
        TRY(dmail->SetSubject(u"Interne Mitteilung: Betriebsausflug"_s));
        TRY(dmail->SetField(DvFld::FldReceiver, DvValue::fromText(u"Anna Admin"_s)));
        TRY(dmail->SetField(DvFld::FldSender, DvValue::fromText(u"Bernd Berger"_s)));
        TRY(dmail->SetField(DvFld::FldTextContent, DvValue::fromText(u"Treffpunkt 8:00 Uhr am Tor."_s)));
        TRY(dmail->Save());
        auto sms = adminIn.NewItem(DvKind::Sms);
        if (!sms)
            return std::unexpected(sms.error());
        TRY(sms->SetSubject(u"Rückruf erbeten"_s));
        TRY(sms->SetField(DvFld::FldSender, DvValue::fromText(u"+49 171 555"_s)));
        TRY(sms->SetField(DvFld::FldTextContent, DvValue::fromText(u"Bitte um Rückruf, Grüße Ute"_s)));
        TRY(sms->Save());
        auto note = adminIn.NewItem(DvKind::EMail);
        if (!note)
            return std::unexpected(note.error());
        TRY(note->SetSubject(u"Notiz: Telefonat mit Herrn Weiß"_s));
        TRY(note->SetField(DvFld::FldDocType, DvValue::fromInt(68)));
        TRY(note->SetField(DvFld::FldLinkFlags, DvValue::fromInt(0x2100)));
        TRY(note->SetField(DvFld::FldMsgFlags, DvValue::fromInt(0x380)));
        TRY(note->SetField(DvFld::FldMsgFlags2, DvValue::fromInt(0x101000)));
        TRY(note->SetField(DvFld::FldTextContent, DvValue::fromText(u"Rückfrage zur Rechnung."_s)));
        TRY(note->Save());
        auto doc = adminIn.NewItem(DvKind::EMail);
        if (!doc)
            return std::unexpected(doc.error());
        TRY(doc->SetSubject(u"Dokument: Preisliste 2024"_s));
        TRY(doc->SetField(DvFld::FldSendStatus, DvValue::fromInt(72)));
        TRY(doc->SetField(DvFld::FldStatus, DvValue::fromInt(1)));
        TRY(doc->SetField(DvFld::FldLinkFlags, DvValue::fromInt(0x2000)));
        TRY(doc->SetField(DvFld::FldExtDocType, DvValue::fromInt(2)));
        TRY(doc->SetField(DvFld::FldExternalExtension, DvValue::fromText(u"txt"_s)));
        // The same temp file was attached to the first mail, so it must still be in place at this
        // point.
        TRY(doc->Attachments()->Add(tmp + u"/Preisliste.txt"_s, u""_s));
        TRY(doc->Save());
    }
    {
        auto card = adminAddress.NewItem(DvKind::Address);
        if (!card)
            return std::unexpected(card.error());
        // The address view works on the same item as card: values set through it are stored by
        // card->Save(). The calendar, task and link views below are used in the same way.
        auto ai = card->AsAddressItem();
        TRY(ai->SetDisplayName(u"Jürgen Müller"_s));
        TRY(ai->SetSubject(u"Jürgen Müller"_s));
        TRY(ai->SetFirstName(u"Jürgen"_s));
        TRY(ai->SetLastName(u"Müller"_s));
        TRY(ai->SetCompany(u"Müller & Söhne GmbH"_s));
        TRY(ai->SetStreet(u"Hauptstraße 5"_s));
        TRY(ai->SetZipCode(u"50667"_s));
        TRY(ai->SetCity(u"Köln"_s));
        TRY(ai->SetCountry(u"Deutschland"_s));
        TRY(ai->SetEMail(u"einkauf@mueller.invalid"_s));
        TRY(ai->SetFax(u"+49 221 4711"_s));
        TRY(ai->SetNotes(u"Stammkunde\r\nseit 1998"_s));
        TRY(ai->SetCategory(3));
        TRY(ai->SetDefaultAddress(2));
        TRY(card->Save());
        // The public address book gets a card of its own.
        auto pub = srv->GetArchiveByType(4);
        if (!pub)
            return std::unexpected(pub.error());
        auto shared = pub->NewItem(DvKind::Address);
        if (!shared)
            return std::unexpected(shared.error());
        auto si = shared->AsAddressItem();
        TRY(si->SetDisplayName(u"Zentrale Einkauf"_s));
        TRY(si->SetSubject(u"Zentrale Einkauf"_s));
        TRY(si->SetCompany(u"Weiß & Partner"_s));
        TRY(si->SetPhoneBusiness(u"+49 30 123456"_s));
        TRY(si->SetEMail(u"einkauf@weiss.invalid"_s));
        TRY(shared->Save());
    }
    {
        auto appt = adminCalendar.NewItem(DvKind::Appointment);
        if (!appt)
            return std::unexpected(appt.error());
        auto c = appt->AsCalendarItem();
        TRY(c->SetSubject(u"Wochenbesprechung"_s));
        TRY(c->SetLocation(u"Besprechungsraum Süd"_s));
        TRY(c->SetStart(at(2024, 6, 3, 10)));
        TRY(c->SetStopTime(at(2024, 6, 3, 11)));
        TRY(c->SetReminder(15));
        // The recurrence belongs to the appointment and is not saved on its own. It must be
        // complete before appt->Save(), as must the attendee added after it.
        auto rec = c->Recurrence();
        TRY(rec->SetRecurrenceType(2));
        TRY(rec->SetInterval(1));
        TRY(rec->SetDaysOfWeek(2));
        TRY(rec->SetDayOfWeek(1));
        TRY(rec->SetEndType(1));
        TRY(rec->SetOccurrences(10));
        TRY(c->Attendees()->Add(u"bernd@example.invalid"_s, u"Bernd Berger"_s));
        TRY(appt->Save());
        auto task = adminTasks.NewItem(DvKind::Task);
        if (!task)
            return std::unexpected(task.error());
        auto t = task->AsTaskItem();
        TRY(t->SetSubject(u"Jahresabschluss vorbereiten"_s));
        TRY(t->SetDueDate(at(2024, 12, 15, 17)));
        TRY(t->SetStartDate(at(2024, 11, 1)));
        TRY(t->SetState(1));
        TRY(t->SetPercentDone(40));
        TRY(t->SetTotalWork(600));
        TRY(task->Save());
        auto link = adminLinks.NewItem(DvKind::Link);
        if (!link)
            return std::unexpected(link.error());
        TRY(link->SetSubject(u"Preisliste im Web"_s));
        TRY(link->AsLinkItem()->SetLinkTarget(u"https://example.invalid/preise.html"_s));
        TRY(link->Save());
    }
    // A programme in the TV index, with its numbered properties.
    {
        auto tv = srv->GetArchiveByType(12);
        if (!tv)
            return std::unexpected(tv.error());
        auto show = tv->NewItem(DvKind::Tv);
        if (!show)
            return std::unexpected(show.error());
        TRY(show->SetSubject(u"Tagesschau"_s));
        // A numbered property is an ordinary field whose id is the base plus the property's
        // number. Properties can hold text or, as number 152 shows, an integer.
        TRY(show->SetField(DvFld::FldPropertyBase + 71, DvValue::fromText(u"Das Erste"_s)));
        TRY(show->SetField(DvFld::FldPropertyBase + 74, DvValue::fromText(u"Nachrichten"_s)));
        TRY(show->SetField(DvFld::FldPropertyBase + 152, DvValue::fromInt(15)));
        TRY(show->Save());
    }
    // Common entries owned by different users (rights tests use them).
    {
        auto own = mail(*vertrieb, u"Rundschreiben Vertrieb"_s, u"anna@example.invalid"_s, u"Anna Admin"_s,
                        u"vertrieb@example.invalid"_s, at(2024, 5, 2), kReadMail, u"Neue Preise ab Juli."_s);
        if (!own)
            return std::unexpected(own.error());
        TRY(own->Save());
        auto bernds = mail(*vertrieb, u"Besuchsbericht Bernd"_s, u"bernd@example.invalid"_s, u"Bernd Berger"_s,
                           u"vertrieb@example.invalid"_s, at(2024, 5, 3), DvStatus::Received, u"Kunde zufrieden."_s);
        if (!bernds)
            return std::unexpected(bernds.error());
        // The tree is opened as the administrator, so another user's ownership has to be set
        // explicitly. 0x1B is the number behind tree.berndUid. Together with the entry before it,
        // the archive holds entries of two owners.
        TRY(bernds->SetField(DvFld::FldOwner, DvValue::fromInt(0x1B)));
        TRY(bernds->SetField(DvFld::FldCreator, DvValue::fromInt(0x1B)));
        TRY(bernds->Save());
        auto q = mail(*y2024, u"Quartalszahlen"_s, u"anna@example.invalid"_s, u"Anna Admin"_s,
                      u"vertrieb@example.invalid"_s, at(2024, 4, 2), kReadMail, u"Umsatz +5 %"_s);
        if (!q)
            return std::unexpected(q.error());
        TRY(q->Save());
    }
    // Routing rules on the administrator's in box.
    {
        auto rules = adminIn.Rules();
        auto r1 = rules->Add(u"Angebote an Vertrieb"_s);
        if (!r1)
            return std::unexpected(r1.error());
        TRY(r1->SetEnabled(true));
        TRY(r1->SetForward(true));
        TRY(r1->SetForwardTo(u"vertrieb@example.invalid"_s));
        TRY(r1->SetForwardAs(2));
        TRY(r1->SetRouteAsCopy(true));
        TRY(r1->SetValidFrom(at(2024, 1, 1, 0)));
        TRY(r1->SetDestinations({*vertrieb}));
        // Conditions are added to the rule's own list and filled afterwards. r1->Save() has to
        // come after the last of them, so that the rule is stored complete.
        auto conds = r1->Conditions();
        auto c1 = conds->Add();
        TRY(c1->SetFieldID(DvValue::fromInt(qint32(DvFld::FldSubject))));
        TRY(c1->SetOperator(0));
        // The sample mails fit these values: the first mail's subject starts with "Angebot", and
        // the second mail has priority 2, the number the next condition compares with.
        TRY(c1->SetValue(DvValue::fromText(u"Angebot"_s)));
        auto c2 = conds->Add();
        TRY(c2->SetFieldID(DvValue::fromInt(qint32(DvFld::FldPriority))));
        TRY(c2->SetOperator(0));
        TRY(c2->SetCombine(1));
        TRY(c2->SetValue(DvValue::fromInt(2)));
        TRY(r1->Save());
        auto r2 = rules->Add(u"Ablage 2024"_s);
        if (!r2)
            return std::unexpected(r2.error());
        TRY(r2->SetEnabled(true));
        // Two destinations in one rule, against the single one of the first rule, so both forms
        // occur in the tree.
        TRY(r2->SetDestinations({*y2024, *vertrieb}));
        auto c3 = r2->Conditions()->Add();
        TRY(c3->SetFieldID(DvValue::fromInt(1)));
        TRY(c3->SetOperator(3));
        // The value is a date here, where the first rule compares with a text and a number. Hour 0
        // is given because at() would otherwise take 09:00.
        TRY(c3->SetValue(DvValue::fromDateTime(at(2023, 12, 31, 0))));
        TRY(r2->Save());
        auto r3 = rules->Add(u"Abwesenheit"_s);
        if (!r3)
            return std::unexpected(r3.error());
        TRY(r3->SetAutoReply(true));
        // Only the path is given here. The file itself is written further down with the other
        // graphics, so the two paths have to stay the same.
        TRY(r3->SetIncludeBefore(root + u"/resources/graphics/abwesend.txt"_s));
        TRY(r3->Save());
    }
    // Domain lists and POP3 mailboxes.
    TRY(systemEntry(*nosend, u"neu..."_s, {}, at(2024, 1, 15)));
    // The entry before this one has an empty text and this one a full set of keys, so a reader of
    // the domain lists meets both an entry without settings and a complete one.
    TRY(systemEntry(*nosend, u"Werbung sperren"_s,
                    {u"SENDER=*@spam.invalid"_s, u"RECEIVER=*"_s, u"CONTENTFILTER=Gewinnspiel"_s, u"ACTION=2"_s,
                     u"DESTARCHIVE=Archive/Allgemein"_s},
                    at(2024, 2, 1)));
    TRY(systemEntry(*yessend, u"Partner"_s, {u"SENDER=*@partner.invalid"_s}, at(2024, 2, 2)));
    TRY(systemEntry(
        *authdoms, u"Zentrale"_s,
        {u"DOMAIN=example.invalid"_s, u"USERNAME=relay"_s, u"PASSWORD=demo"_s, u"AUTHENTICATIONTYPE=login"_s},
        at(2024, 2, 3)));
    TRY(systemEntry(*etrndoms, u"Filiale"_s, {u"DOMAIN=filiale.invalid"_s}, at(2024, 2, 4)));
    TRY(systemEntry(*grab, u"Info-Postfach"_s,
                    {u"SERVERNAME=pop.example.invalid"_s, u"USERNAME=info"_s, u"PASSWORD=demo"_s, u"SMTPTOFIELD=To"_s,
                     u"TOADDRESS=anna@example.invalid"_s, u"LEAVEMSGONSERVER=1"_s, u"DELETEAFTERDAYS=1"_s,
                     u"DELETEDAYS=14"_s, u"FORWARDTYPE=0"_s, u"POP3AUTH=1"_s},
                    at(2024, 2, 5)));

    // Resources: cover sheets, fax templates, broadcast lists, graphics.
    TRY(writeFile(root + u"/resources/coversheets/standard.cov"_s, "COVER"));
    // This description file is UTF-8 with plain line feeds, while the broadcast lists below are
    // CP1252 with CRLF. The key must be the file name of the cover sheet written just above.
    TRY(writeFile(root + u"/resources/coversheets/coversheets.ini"_s,
                  QString(u"[Descriptions]\nstandard.cov=Standard-Deckblatt\n"_s).toUtf8()));
    TRY(writeFile(root + u"/resources/faxtemplates/brief.fxt"_s, "TEMPLATE"));
    // This list opens with a title line behind a semicolon, and partner.rnd has numbers alone, so
    // both forms are present.
    TRY(writeFile(root + u"/resources/broadcast/kunden.rnd"_s,
                  Cp1252::encode(u";Kunden Köln \r\n+49 221 1\r\n+49 221 2\r\n"_s)));
    TRY(writeFile(root + u"/resources/broadcast/partner.rnd"_s, Cp1252::encode(u"+49 89 1\r\n"_s)));
    TRY(writeFile(root + u"/resources/graphics/logo.tif"_s, tinyTiff()));
    TRY(writeFile(root + u"/resources/graphics/abwesend.txt"_s, Cp1252::encode(u"Ich bin abwesend.\r\n"_s)));

    // Receive and send logs.
    {
        // The three records repeat subject, sender and date of entries in the administrator's in
        // box, numbered from 1. They are written out by hand, not derived, so a change to one of
        // those entries has to be made here too.
        QList<ArcRecord> rec{
            logRecord(1, 2, u"Angebot für Müller & Söhne"_s, u"einkauf@mueller.invalid"_s, u"anna@example.invalid"_s,
                      at(2024, 6, 3, 9, 15), 0),
            logRecord(2, 3, u"Fax von +49 221 4711"_s, u"+49 221 4711"_s, u"Faxbox"_s, at(2024, 6, 3, 11, 30), 0),
            logRecord(3, 2, u"Reklamation Lieferung 4711"_s, u"service@kunde.invalid"_s, u"anna@example.invalid"_s,
                      at(2024, 6, 4, 14, 2), 0)};
        TRY(RecordFile::replace(root + u"/code/dorvan.rec"_s, rec));
        // The send log numbers its records from 1 again, independently of the receive log. It
        // holds one record with send status 17 and one with 0.
        QList<ArcRecord> log{logRecord(1, 2, u"Rundschreiben Juni"_s, u"anna@example.invalid"_s,
                                       u"verteiler@example.invalid"_s, at(2024, 6, 5), 17),
                             logRecord(2, 2, u"Auftragsbestätigung"_s, u"anna@example.invalid"_s,
                                       u"einkauf@mueller.invalid"_s, at(2024, 6, 5, 15), 0)};
        TRY(RecordFile::replace(root + u"/code/dorvan.log"_s, log));
    }

    // The bulk archive exists only when messages are asked for; otherwise tree.bulk keeps its
    // default, which a caller should test before using it.
    if (o.messages > 0) {
        auto bulk = sub(*common, u"Massendaten"_s);
        if (!bulk)
            return std::unexpected(bulk.error());
        tree.bulk = idOf(*bulk);
        TRY(addMails(*bulk, o.messages));
    }

    // Registration comes after the tree's contents have been written, so a build that fails
    // earlier leaves the server directory untouched.
    if (o.registerServer) {
        const QString dirPath = !o.serverDirectory.isEmpty() ? o.serverDirectory : DvHostAPI().serverDirectoryPath();
        IniFile dir;
        // A directory file that exists is loaded first, so the sections of other servers survive
        // the save below.
        if (QFile::exists(dirPath))
            if (auto loaded = IniFile::load(dirPath))
                dir = *loaded;
        // The new server becomes the default, replacing one named there before. A section of the
        // same server name is pointed at the new root.
        dir.setValue(u"General"_s, u"Default"_s, o.serverName);
        dir.setValue(u"Server "_s + o.serverName, u"DorvanRoot"_s, root);
        TRY(FileIo::makePath(QFileInfo(dirPath).path()));
        TRY(dir.save(dirPath));
    }
    // Finishing the batch can fail too, and its error becomes that of the build: the tree is not
    // returned as complete before its entries have been made durable.
    TRY(batch.finish());
    return tree;
}
