#include "mailarchive/mailarcimport.h"

#include "common/archivetests.h"

#include "common/appcontext.h"
#include "common/busystate.h"
#include "common/errorlog.h"
#include "common/mailarcdescriptors.h"
#include "common/pathtext.h"
#include "common/progress.h"
#include "common/summaries.h"
#include "dvhost/dvbatch.h"
#include "dvhost/dvconstants.h"
#include "dvhost/dvmime.h"
#include "dvhost/fieldtable.h"
#include "platform/core/errorlogport.h"
#include "platform/core/pump.h"
#include "platform/fs/fileio.h"
#include "platform/text/cp1252.h"
#include "platform/ui/uiport.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace {

// Comment and header files beside an entry are small; a larger one is no comment of ours.
constexpr qint64 kMaxSideFileBytes = 16 * 1024 * 1024;

void logFailure(const QString& subject, const DvError& e) { WriteErrorLogFailure(subject, e); }

void logText(const QString& subject, const QString& text) { WriteErrorLog(subject, QString(), text, 0); }

/** The whole text of a side file (comment, SMTP header: ANSI, or UTF-8 with its mark); nullopt when it cannot be read. */
std::optional<QString> readSideFile(const QString& path)
{
    if (path.isEmpty())
        return std::nullopt;
    const QFileInfo fi(path);
    if (!fi.isFile() || fi.size() > kMaxSideFileBytes)
        return std::nullopt;
    auto bytes = FileIo::readAll(path);
    if (!bytes || !*bytes)
        return std::nullopt;
    return Cp1252::decodeKeeping(**bytes);
}

/** A descriptor value as text; a line the descriptor lacks reads as "". */
QString valueText(const QVariant& v) { return v.typeId() == QMetaType::Bool ? QString() : v.toString(); }

QString folderOfPath(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    return slash < 0 ? QString() : path.left(slash + 1);
}

QString idOf(const DvArchive& a) { return a.ArchiveID().value_or(QString()); }

/** The number of attachments of a stored entry as read back from the store; -1 when it cannot be opened. */
int storedAttachmentCount(const DvArchive& archive, qint64 record)
{
    auto item = archive.OpenItem(record);
    if (!item)
        return -1;
    auto atts = item->Attachments();
    return atts ? atts->Count().value_or(-1) : -1;
}

/** The size of a stored entry's first attachment; -1 when there is none. */
qint64 storedAttachmentSize(const DvArchive& archive, qint64 record)
{
    auto item = archive.OpenItem(record);
    if (!item)
        return -1;
    auto atts = item->Attachments();
    if (!atts || atts->Count().value_or(0) < 1)
        return -1;
    auto first = atts->Item(0);
    return first ? first->Size().value_or(-1) : -1;
}

bool holdsPagesOrFolders(const QString& folder)
{
    const QDir dir(folder);
    return !dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty()
           || !dir.entryList({u"*.htm"_s}, QDir::Files | QDir::Hidden).isEmpty();
}

} // namespace

QString SafeComponentName(const QString& name, const QString& fallback)
{
    QString n = name;
    const qsizetype cut = std::max(n.lastIndexOf(u'/'), n.lastIndexOf(u'\\'));
    if (cut >= 0)
        n = n.mid(cut + 1);
    QString clean;
    for (const QChar c : std::as_const(n))
        if (c.unicode() >= 32 && c.unicode() != 127 && c != u':')
            clean += c;
    clean = clean.trimmed();
    if (clean.isEmpty() || clean == u"." || clean == u"..")
        return fallback;
    return clean;
}

std::optional<QString> PathInsideFolder(const QString& folder, const QString& relative)
{
    QString rel = relative.trimmed();
    rel.replace(u'\\', u'/');
    if (rel.isEmpty() || rel.startsWith(u'/'))
        return std::nullopt;
    const QString base = QDir::cleanPath(folder);
    const QString path = QDir::cleanPath(base + u'/' + rel);
    if (!path.startsWith(base + u'/'))
        return std::nullopt;
    // A link inside the mail archive must not lead out of it either.
    const QFileInfo fi(path);
    if (fi.exists() || fi.isSymLink()) {
        const QString real = fi.canonicalFilePath();
        const QString realBase = QFileInfo(base).canonicalFilePath();
        if (real.isEmpty() || realBase.isEmpty() || !real.startsWith(realBase + u'/'))
            return std::nullopt;
    }
    return path;
}

bool IsPlainFolderName(const QString& name)
{
    if (name.isEmpty() || name == u"." || name == u".." || name.trimmed() != name)
        return false;
    for (const QChar c : name)
        if (c.unicode() < 32 || c == u'/' || c == u'\\' || c == u':' || c == u'{' || c == u'}')
            return false;
    return true;
}

bool IsStoreOwnFileName(const QString& name)
{
    static const QRegularExpression own(u"^(archive\\..*|m[0-9a-f]{8}\\..*|dvremind\\.ini)$"_s,
                                        QRegularExpression::CaseInsensitiveOption);
    return own.match(name).hasMatch();
}

QList<FileSystem::File> PlainFilesOf(const QString& folder)
{
    QList<FileSystem::File> out;
    auto f = FileSystem::GetFolder(folder);
    if (!f)
        return out;
    for (const FileSystem::File& file : f->Files()) {
        const QFileInfo fi(file.Path);
        if (!fi.isSymLink() && fi.isFile())
            out << file;
    }
    return out;
}

QList<FileSystem::Folder> PlainSubFoldersOf(const QString& folder)
{
    QList<FileSystem::Folder> out;
    auto f = FileSystem::GetFolder(folder);
    if (!f)
        return out;
    for (const FileSystem::Folder& sub : f->SubFolders(false))
        if (!QFileInfo(sub.Path).isSymLink())
            out << sub;
    return out;
}

MailArcImporter::MailArcImporter(AppContext& ctx)
    : m_ctx(ctx)
{}

MailArcImporter::~MailArcImporter() { SweepImportWorkFolder(); }

QString MailArcImporter::importWorkFolder()
{
    // The import keeps its copies in a folder of its own, so clearing it touches nothing else.
    QString base = m_ctx.session.TempFolder;
    if (base.isEmpty()) {
        if (!m_ownTemp)
            m_ownTemp = std::make_unique<QTemporaryDir>();
        base = m_ownTemp->path();
    }
    const QString folder = AddBackslash(base) + u"import/"_s;
    QDir().mkpath(folder);
    return folder;
}

void MailArcImporter::SweepImportWorkFolder()
{
    for (const QString& p : std::as_const(m_tempFiles))
        QFile::remove(p);
    m_tempFiles.clear();
    const QString base = m_ctx.session.TempFolder.isEmpty() && !m_ownTemp ? QString() : importWorkFolder();
    if (base.isEmpty())
        return;
    QDir(base).removeRecursively();
}

bool MailArcImporter::enterFolder(const QString& folder)
{
    const QString real = QFileInfo(folder).canonicalFilePath();
    if (real.isEmpty() || m_visited.contains(real))
        return false;
    m_visited.insert(real);
    return true;
}

std::optional<DvArchive> MailArcImporter::openArchive(const QString& archiveFolder, const QString& logSubject)
{
    auto a = m_ctx.session.DvSession.GetArchive(NormalizeUncPath(archiveFolder));
    if (!a) {
        logFailure(logSubject, a.error());
        return std::nullopt;
    }
    return *a;
}

QString MailArcImporter::nameKeepingFolder(const DvArchive& parent, const QString& displayName,
                                           const QString& dirName) const
{
    if (!m_ctx.options.import.FSOrgDirNames || !IsPlainFolderName(dirName))
        return displayName;
    if (m_ctx.session.DvSession.GetArchive(AddBackslash(idOf(parent)) + dirName))
        return displayName;
    return displayName + u'{' + dirName + u'}';
}

std::optional<DvArchive> MailArcImporter::subArchiveFor(const DvArchive& parent, const QString& name,
                                                        const QString& displayName)
{
    const QString same = FindSameNamedSubArchive(AppContext::current(), parent, displayName);
    if (!same.isEmpty()) {
        auto a = m_ctx.session.DvSession.GetArchive(same);
        if (a)
            return *a;
        logFailure(name, a.error());
        return std::nullopt;
    }
    auto created = parent.CreateSubArchive(name);
    if (!created) {
        logFailure(name, created.error());
        return std::nullopt;
    }
    created->SetDisplayName(displayName);
    if (auto saved = created->Save(); !saved) {
        logFailure(name, saved.error());
        return std::nullopt;
    }
    return *created;
}

DvResult<void> MailArcImporter::addAttachment(DvItem& item, const QString& filePath, const QVariant& second)
{
    if (m_seams.refuseAttachment)
        if (auto refused = m_seams.refuseAttachment(filePath))
            return std::unexpected(*refused);
    auto atts = item.Attachments();
    if (!atts)
        return std::unexpected(atts.error());
    return atts->Add(filePath, second);
}

void MailArcImporter::dropEntry(DvItem& item)
{
    if (item.RecordNumber() > 0)
        (void)item.Delete();
}

// Items from files

bool MailArcImporter::ImportFileAsItem(const QString& filePath, const DvArchive& archive, int moveMode, qint16 kind,
                                       const QString& commentFile)
{
    auto file = FileSystem::GetFile(filePath);
    if (!file) {
        logFailure(u"Import "_s + filePath, file.error());
        return false;
    }
    // A pipe or device would block the import or never end.
    if (!QFileInfo(file->Path).isFile()) {
        logText(u"Import "_s + filePath, u"Keine reguläre Datei"_s);
        return false;
    }
    const QString name = file->Name;
    const qsizetype dot = name.lastIndexOf(u'.');
    const QString extension = (dot < 0 ? name : name.mid(dot + 1)).toLower();
    const QString fullPath = file->Path;
    const qsizetype pathDot = fullPath.lastIndexOf(u'.');
    const QString pathNoExt = pathDot < 0 ? QString() : fullPath.left(pathDot);

    if (extension == u"eml")
        return ImportEmlMessage(filePath, fullPath, pathNoExt, archive, moveMode, kind, commentFile);
    if (extension == u"smtp" && dot >= 0 && FileSystem::FileExists(pathNoExt + u".eml"_s))
        return false;
    return ImportDocumentItem(filePath, *file, archive, moveMode);
}

bool MailArcImporter::ImportDocumentItem(const QString& filePath, const FileSystem::File& file,
                                         const DvArchive& archive, int moveMode)
{
    const ImportOptions& o = m_ctx.options.import;
    const QString name = file.Name;
    const qsizetype dot = name.lastIndexOf(u'.');
    const QString extension = (dot < 0 ? name : name.mid(dot + 1)).toLower();
    const QString baseName = dot < 0 ? QString() : name.left(dot);

    auto item = archive.NewItem(DvKind::EMail);
    if (!item) {
        logFailure(u"Import "_s + filePath, item.error());
        return false;
    }
    const QString address = [&] {
        auto user = m_ctx.session.DvSession.CurrentUser();
        return user ? user->EMail().value_or(QString()) : QString();
    }();
    const qint32 status = 1 + (o.ExtMarkRead ? 256 : 0);
    const QDateTime when = o.ExtOrgDate ? file.DateLastModified : QDateTime::currentDateTime();
    auto fields = item->Fields();
    if (fields) {
        auto set = [&](const QString& field, const DvValue& v) {
            if (auto f = fields->Item(field))
                (void)f->SetValue(v);
        };
        set(u"ExtDocType"_s, DvValue::fromInt(2));
        set(u"ErrorNo"_s, DvValue::fromInt(72));
        set(u"Subject"_s, DvValue::fromText(baseName));
        set(u"SRFrom"_s, DvValue::fromText(address));
        set(u"SRTo"_s, DvValue::fromText(address));
        set(u"RoutingID"_s, DvValue::fromText(address));
        set(u"Status"_s, DvValue::fromInt(status));
        set(u"StatusTime"_s, DvValue::fromDateTime(when));
        set(u"ExternalExtension"_s, DvValue::fromText(extension));
    }
    (void)item->SetContent(o.ExtDocPath ? u"Imported from "_s + file.Path : baseName);
    // Without its attachment a document has no content: nothing is stored and the source stays.
    if (auto added = addAttachment(*item, filePath, QString()); !added) {
        logFailure(u"Import "_s + filePath, added.error());
        return false;
    }
    if (auto saved = item->Save(); !saved) {
        logFailure(u"Import "_s + item->Subject().value_or(baseName), saved.error());
        return false;
    }
    // The stored copy must be whole before the only other copy goes.
    if (storedAttachmentSize(archive, item->RecordNumber()) != file.Size) {
        logText(u"Import "_s + filePath, u"Anhang wurde nicht vollständig gespeichert"_s);
        dropEntry(*item);
        return false;
    }
    ++m_ctx.op.OpMailCount;
    if (moveMode == 1) // the only other copy goes once the entry is on the disk
        DvBatch::whenDurable(m_ctx.session.DvSession, [filePath] { (void)FileSystem::DeleteFile(filePath, false); });
    return true;
}

QString MailArcImporter::attachmentFolderFor(const QString& name, int& counter)
{
    const QString work = importWorkFolder();
    if (!QFileInfo::exists(work + name))
        return work;
    for (;; ++counter) {
        const QString sub = work + QString::number(counter) + u'/';
        if (!QFileInfo::exists(sub)) {
            QDir().mkpath(sub);
            return sub;
        }
        if (!QFileInfo::exists(sub + name))
            return sub;
    }
}

bool MailArcImporter::ImportEmlMessage(const QString& filePath, const QString& fullPath, const QString& pathNoExt,
                                       const DvArchive& archive, int moveMode, qint16 kind, const QString& commentFile)
{
    const ImportOptions& o = m_ctx.options.import;
    Pump::tick();
    auto converted = DVMailItemFromEml(fullPath, archive);
    if (!converted) {
        logFailure(u"Import "_s + fullPath, converted.error());
        return false;
    }
    auto mail = converted->AsEMailItem();
    if (!mail) {
        logFailure(u"Import "_s + fullPath, mail.error());
        return false;
    }
    auto created = archive.NewItem(DvKind::EMail);
    if (!created) {
        logFailure(u"Import "_s + fullPath, created.error());
        return false;
    }
    DvItem& item = *created;
    const QString subject = mail->Subject().value_or(QString());

    (void)item.SetSubject(subject);
    (void)item.SetField(DvFld::FldRecipientAddress, DvValue::fromText(mail->RecipientText().value_or(QString())));
    (void)item.SetField(DvFld::FldSender, DvValue::fromText(mail->Sender() ? mail->Sender()->Address() : QString()));
    if (auto comment = readSideFile(commentFile))
        (void)item.SetField(DvFld::FldComment, DvValue::fromText(*comment));
    if (auto header = readSideFile(pathNoExt.isEmpty() ? QString() : pathNoExt + u".smtp"_s))
        (void)item.SetField(DvFld::FldSmtpHeader, DvValue::fromText(*header));
    const QDateTime date = o.ExtOrgDate ? mail->Date().value_or(QDateTime()) : QDateTime::currentDateTime();
    (void)item.SetField(DvFld::FldDate, DvValue::fromDateTime(date));

    if (kind & 1)
        kind = qint16(kind - 1);
    int statusBase = 1;
    switch (kind) {
    case 16:
        (void)item.SetField(DvFld::FldErrorStatus, DvValue::fromInt(72));
        (void)item.SetField(DvFld::FldMsgFlags, DvValue::fromInt(0));
        (void)item.SetField(DvFld::FldStatusFlags, DvValue::fromInt(0x2000));
        break;
    case 64:
        (void)item.SetField(DvFld::FldErrorStatus, DvValue::fromInt(72));
        (void)item.SetField(DvFld::FldStatusFlags, DvValue::fromInt(0x2000));
        (void)item.SetField(DvFld::FldMsgFlags, DvValue::fromInt(0x100000));
        break;
    case 32:
        (void)item.SetField(DvFld::FldErrorStatus, DvValue::fromInt(72));
        (void)item.SetField(DvFld::FldSubType, DvValue::fromInt(68));
        (void)item.SetField(DvFld::FldMsgFlags, DvValue::fromInt(0x380));
        (void)item.SetField(DvFld::FldStatusFlags, DvValue::fromInt(0x2100));
        (void)item.SetField(DvFld::FldMsgFlags2, DvValue::fromInt(0x101000));
        break;
    default:
        (void)item.SetField(DvFld::FldErrorStatus, DvValue::fromInt(0));
        statusBase = 9;
        break;
    }
    if (auto content = mail->Content()) {
        (void)item.SetField(DvFld::FldHtmlContent, DvValue::fromText(content->Html().value_or(QString())));
        (void)item.SetField(DvFld::FldTextContent, DvValue::fromText(content->Text().value_or(QString())));
        const QString charset = content->Charset().value_or(QString());
        if (auto fields = item.Fields()) {
            if (auto f = fields->Item(u"Charset"_s))
                (void)f->SetValue(DvValue::fromText(charset));
            if (auto f = fields->Item(u"CharsetHTML"_s))
                (void)f->SetValue(DvValue::fromText(charset));
        }
    }
    (void)item.SetField(DvFld::FldStatus, DvValue::fromInt(statusBase + (o.ExtMarkRead ? 256 : 0)));
    (void)item.SetField(DvFld::FldExtDocType, DvValue::fromInt(0));

    // Recipients, options and attachments go into the same entry before its one save.
    auto stored = item.AsEMailItem();
    if (stored) {
        if (auto from = mail->Options(); from)
            if (auto to = stored->Options(); to)
                (void)to->SetValue(from->Value().value_or(0));
        const std::pair<DvResult<DvAddressList>, DvResult<DvAddressList>> lists[] = {
            {mail->To(), stored->To()}, {mail->Cc(), stored->Cc()}, {mail->Bcc(), stored->Bcc()}};
        for (const auto& [src, dst] : lists) {
            if (!src || !dst)
                continue;
            DvAddressList target = *dst;
            for (int i = 0; i < src->Count().value_or(0); ++i)
                if (auto e = src->Item(i))
                    (void)target.Add(e->Address(), e->Name());
        }
    }
    QStringList written;
    const auto cleanUp = [&] {
        for (const QString& p : std::as_const(written))
            QFile::remove(p);
    };
    int counter = 0;
    auto atts = mail->Attachments();
    const int count = atts ? atts->Count().value_or(0) : 0;
    for (int i = 0; i < count; ++i) {
        auto att = atts->Item(i);
        if (!att) {
            logFailure(u"Import "_s + subject, att.error());
            cleanUp();
            return false;
        }
        const QString name =
            SafeComponentName(att->Name().value_or(QString()), u"Anhang%1"_s.arg(i + 1, 2, 10, QLatin1Char('0')));
        const QString folder = attachmentFolderFor(name, counter);
        auto saved = att->SaveAs(folder, name);
        if (!saved) {
            logFailure(u"Import "_s + subject, saved.error());
            cleanUp();
            return false;
        }
        written << *saved;
        if (auto added = addAttachment(item, *saved, att->DisplayName().value_or(QString())); !added) {
            logFailure(u"Import "_s + subject, added.error());
            cleanUp();
            return false;
        }
    }
    auto saved = item.Save();
    Pump::tick();
    cleanUp();
    if (!saved) {
        logFailure(u"Import "_s + subject, saved.error());
        return false;
    }
    // Read back before the source may go: a mail that cannot be opened is no stored mail.
    if (storedAttachmentCount(archive, item.RecordNumber()) != count) {
        logText(u"Import "_s + subject, u"Nachricht wurde nicht vollständig gespeichert"_s);
        dropEntry(item);
        return false;
    }
    ++m_ctx.op.OpMailCount;
    if (moveMode == 1) // the only other copy goes once the entry is on the disk
        DvBatch::whenDurable(m_ctx.session.DvSession, [filePath, pathNoExt] {
            (void)FileSystem::DeleteFile(filePath, false);
            if (!pathNoExt.isEmpty() && FileSystem::FileExists(pathNoExt + u".smtp"_s))
                (void)FileSystem::DeleteFile(pathNoExt + u".smtp"_s, false);
        });
    return true;
}

// Fax and voice mails

bool MailArcImporter::ImportMailArcFaxEntry(const QString& pagePath, const DvArchive& archive)
{
    return importMailArcBodyEntry(pagePath, archive, false);
}

bool MailArcImporter::ImportMailArcVoiceEntry(const QString& pagePath, const DvArchive& archive)
{
    return importMailArcBodyEntry(pagePath, archive, true);
}

bool MailArcImporter::importMailArcBodyEntry(const QString& pagePath, const DvArchive& archive, bool voice)
{
    const QString pageFolder = folderOfPath(pagePath);
    const auto components = ReadMailArcEntryComponents(pagePath);
    if (components[0].typeId() == QMetaType::Bool) {
        logText(u"Import Descriptorfehler"_s, u"Kein Mailarchiv-Eintrag"_s);
        return false;
    }
    const auto header = ReadMailArcEntryHeader(pagePath);
    const QString subject = valueText(header[0]);
    const auto body = PathInsideFolder(pageFolder, valueText(components[0]));
    if (!body || !QFileInfo(*body).isFile()) {
        logText(u"Import "_s + subject,
                u"Datei fehlt oder liegt außerhalb des Mailarchivs: "_s + valueText(components[0]));
        return false;
    }
    auto item = archive.NewItem(voice ? DvKind::Voice : DvKind::Fax);
    if (!item) {
        logFailure(u"Import "_s + subject, item.error());
        return false;
    }
    (void)item->SetSubject(subject);
    (void)item->SetField(DvFld::FldSender, DvValue::fromText(valueText(header[3])));
    (void)item->SetField(DvFld::FldRecipientAddress, DvValue::fromText(valueText(header[4])));
    if (header[2].typeId() == QMetaType::QDateTime)
        (void)item->SetField(DvFld::FldDate, DvValue::fromDateTime(header[2].toDateTime()));
    if (const auto commentPath = PathInsideFolder(pageFolder, valueText(header[6])))
        if (auto comment = readSideFile(*commentPath))
            (void)item->SetField(DvFld::FldComment, DvValue::fromText(*comment));
    if (voice)
        if (auto added = addAttachment(*item, *body, QString()); !added) {
            logFailure(u"Import "_s + subject, added.error());
            return false;
        }
    // The store puts the body beside the entry as its ".001" in the same save.
    if (auto set = item->SetBodyFile(*body); !set) {
        logFailure(u"Import "_s + subject, set.error());
        return false;
    }
    if (auto saved = item->Save(); !saved) {
        logFailure(u"Import "_s + subject, saved.error());
        return false;
    }
    ++(voice ? m_ctx.op.OpVoiceMailCount : m_ctx.op.OpFaxCount);
    return true;
}

// Mail archives

bool MailArcImporter::mailArcImportStopped() const { return m_ctx.op.CancelRequested; }

void MailArcImporter::ImportMailArcEntry(const QString& pagePath, const QString& archiveFolder)
{
    const QString folder = NormalizeUncPath(archiveFolder);
    const auto components = ReadMailArcEntryComponents(pagePath);
    if (components[0].typeId() == QMetaType::Bool) {
        logText(u"Import "_s + pagePath, u"Kein Mailarchiv-Eintrag"_s);
        return;
    }
    const QString entryFolder = folderOfPath(pagePath);
    bool ok = false;
    int kind = valueText(components[4]).trimmed().toInt(&ok);
    if (!ok)
        kind = 0;
    if (kind & 1)
        kind -= 1;
    auto archive = openArchive(folder, u"Import "_s + folder);
    if (!archive)
        return;
    switch (kind) {
    case 4: ImportMailArcFaxEntry(pagePath, *archive); break;
    case 8: ImportMailArcVoiceEntry(pagePath, *archive); break;
    case 2:
    case 16:
    case 32:
    case 64: {
        const auto eml = PathInsideFolder(entryFolder, valueText(components[1]));
        if (!eml) {
            logText(u"Import "_s + pagePath, u"Ungültiger Dateiname im Descriptor: "_s + valueText(components[1]));
            break;
        }
        QString comment;
        const QString commentValue = valueText(components[7]);
        if (!commentValue.isEmpty()) {
            const auto c = PathInsideFolder(entryFolder, commentValue);
            if (!c) {
                logText(u"Import "_s + pagePath, u"Ungültiger Dateiname im Descriptor: "_s + commentValue);
                break;
            }
            comment = *c;
        }
        ImportFileAsItem(*eml, *archive, 0, qint16(kind), comment);
        break;
    }
    default: break;
    }
    ++m_ctx.op.ProgressFilesDone;
    ++m_ctx.op.OpFileCount;
    UpdateFSProgress(pagePath, false, 0);
}

std::optional<DvArchive> MailArcImporter::archiveForMailArcFolder(const DvArchive& parent, const QString& folder)
{
    const auto d = ReadMailArcDescriptor(folder);
    QString displayName = valueText(d[0]);
    if (displayName.isEmpty())
        displayName = QDir(folder).dirName();
    return subArchiveFor(parent, nameKeepingFolder(parent, displayName, d[4].toString()), displayName);
}

void MailArcImporter::ImportMailArcFolder(const QString& folderPath, const QString& parentArchiveFolder)
{
    auto parent = openArchive(parentArchiveFolder, parentArchiveFolder);
    if (!parent)
        return;
    if (auto f = FileSystem::GetFolder(folderPath); !f) {
        logFailure(folderPath, f.error());
        return;
    }
    if (mailArcImportStopped())
        return;
    if (!GetMailArcKind(folderPath).IsMailArc) {
        logText(folderPath, u"Verzeichnis ist kein Mailarchiv"_s);
        if (m_ctx.ui)
            m_ctx.ui->msgBox(u"Das Verzeichnis "_s + folderPath + u" ist kein Mailarchiv."_s,
                             VbMsg::OKOnly | VbMsg::Critical, u"Fehler"_s);
        return;
    }
    auto archive = archiveForMailArcFolder(*parent, folderPath);
    if (!archive)
        return;
    if (!mailArcImportStopped())
        ImportMailArcSubtree(folderPath, idOf(*archive));
}

void MailArcImporter::ImportMailArcSubtree(const QString& folderPath, const QString& archiveFolder)
{
    Pump::tick();
    const QString folder = AddBackslash(folderPath);
    if (!enterFolder(folder))
        return;
    auto archive = openArchive(archiveFolder, archiveFolder);
    if (!archive)
        return;
    if (GetMailArcKind(folder).kind == 2) {
        if (mailArcImportStopped())
            return;
        const QList<FileSystem::File> files = PlainFilesOf(folder);
        if (!files.isEmpty() && !m_ctx.options.import.FSCopyOnlyDirs) {
            UpdateFSProgress(folder, true, 0);
            for (const FileSystem::File& f : files) {
                Pump::tick();
                if (mailArcImportStopped())
                    return;
                const qsizetype dot = f.Name.lastIndexOf(u'.');
                if (dot < 0)
                    continue;
                if (f.Name.mid(dot).toLower() == u".htm")
                    ImportMailArcEntry(folder + f.Name, idOf(*archive));
                if (IsCancelRequested())
                    return;
            }
        }
    }
    if (mailArcImportStopped())
        return;
    ++m_ctx.op.ProgressFoldersDone;
    ++m_ctx.op.OpFolderCount;
    UpdateFSProgress(QDir(folder).dirName(), true, 0);
    for (const FileSystem::Folder& sub : PlainSubFoldersOf(folder)) {
        if (mailArcImportStopped())
            break;
        const MailArcKind k = GetMailArcKind(sub.Path);
        if (!k.IsMailArc) {
            // The design's picture folders lie in every exported folder; only a folder whose pages or
            // sub-folders the import leaves behind is worth a line.
            if (holdsPagesOrFolders(sub.Path))
                logText(sub.Path, u"Verzeichnis ist kein Mailarchiv"_s);
        } else if (k.kind == 1 || k.kind == 2) {
            if (auto child = archiveForMailArcFolder(*archive, sub.Path)) {
                Pump::tick();
                ImportMailArcSubtree(sub.Path, idOf(*child));
            }
        }
        if (IsCancelRequested())
            break;
    }
}

void MailArcImporter::ImportMailArcToMOX(const ImportSelection& selection, const ImportHooks& hooks)
{
    InitFSProgress(u"Mailarchiv-Struktur in MOX kopieren"_s, 0);
    Pump::letEventsRun();
    ResetCancelRequest();
    clearVisited();
    m_ctx.session.LeftArchive = m_ctx.op.TargetArchive;
    if (m_ctx.settings.ClearErrorLog)
        DeleteErrorLog();
    const QString target = idOf(m_ctx.session.LeftArchive);
    // One sync for the import, not one per entry.
    DvBatch batch(m_ctx.session.DvSession);
    const auto settle = [&] {
        if (auto r = batch.finish(); !r)
            logFailure(u"Import "_s + target, r.error());
    };
    qint32& count = m_ctx.options.panes.SelectedFSItemCount;
    const auto importItem = [&](const ImportPaneItem& item) {
        if (item.kind == 2)
            ImportMailArcFolder(AddBackslash(item.key), target);
        else if (item.kind == 3)
            ImportMailArcEntry(AddBackslash(selection.folder) + item.key, target);
    };
    if (count < 2) {
        if (selection.current >= 0 && selection.current < selection.items.size())
            importItem(selection.items[selection.current]);
        settle();
        CloseProgress();
    } else {
        for (const ImportPaneItem& item : selection.items) {
            if (item.selected && (item.kind == 2 || item.kind == 3)) {
                importItem(item);
                if (--count == 0)
                    break;
            }
            Pump::tick();
            if (IsCancelRequested())
                break;
        }
        settle();
        CloseProgress();
        ShowImportSummary();
    }
    if (hooks.updateLeftPane)
        hooks.updateLeftPane();
    SetStatusText(u"Bereit"_s);
}
