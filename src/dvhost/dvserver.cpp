/*
 * Opens a session on a server's folder tree and hands out the objects that work in it. A logon
 * finds the server's section in the directory file, OpenRoot checks the tree, reads users.ini and
 * server.ini and builds the DvStore, and the server, user, site, resource and archive objects then
 * share that store. Their readers first ask whether the session is still alive, so logging off
 * through one of them concerns the others as well. Archives are found through the store's index,
 * while site values and resource folders are read from disk on each call.
 */
#include "dvhost/dvserver.h"

#include "dvhost/store.h"
#include "platform/core/programfolders.h"
#include "platform/fs/fileio.h"
#include "platform/fs/treepath.h"
#include "platform/text/cp1252.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <algorithm>

#include <cerrno>
#include <csignal>
#include <pwd.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {
// Stands at the start of the methods that report errors: an object without a store gives
// NoSession, and otherwise the store decides. Run it before using the pointer, which may be null.
DvResult<void> live(const std::shared_ptr<DvStore>& s)
{
    if (!s)
        return fail(DvErr::NoSession, QStringLiteral("Keine Sitzung"));
    return s->checkSession();
}

// Reads decimal or 0x hex and gives 0 for anything else, so a missing setting and a broken one
// look alike. Parsing in 64 bits lets masks with the top bit through: 0x80000000 becomes
// -2147483648 instead of failing.
qint32 parseInt(const QString& s)
{
    const QString t = s.trimmed();
    bool ok = false;
    qint64 v = t.startsWith(u"0x", Qt::CaseInsensitive) ? t.mid(2).toLongLong(&ok, 16) : t.toLongLong(&ok);
    return ok ? qint32(v) : 0;
}

// Collects all a DvStore needs before it is made, so a failure leaves no half-open session. The
// root, its archive folder and users.ini must be there; server.ini may be missing. An unknown user
// is no failure but gets a session without rights.
DvResult<std::shared_ptr<DvStore>> openStore(const QString& dorvanRoot, const QString& serverName, const QString& login)
{
    StoreLogon logon;
    const QString root = TreePath(dorvanRoot).text();
    // A relative root is refused because it would mean another folder whenever the working
    // directory changed.
    if (root.isEmpty() || !QFileInfo(root).isAbsolute())
        return fail(DvErr::LogonFailed,
                    QStringLiteral("Anmeldung fehlgeschlagen: DorvanRoot ungültig (%1)").arg(dorvanRoot));
    logon.dorvanRoot = root;
    const QString archive =
        StorePaths::fileIn(FolderAnchors::Frame(FolderAnchors::Frame::noFolder, root), QStringLiteral("archive"));
    if (!QFileInfo(archive).isDir())
        return fail(DvErr::LogonFailed,
                    QStringLiteral("Anmeldung fehlgeschlagen: Archivordner fehlt (%1)").arg(archive));
    logon.archiveRoot = archive;
    const QString config =
        StorePaths::fileIn(FolderAnchors::Frame(FolderAnchors::Frame::noFolder, root), QStringLiteral("config"));
    // Read as the store reads its settings there (StorePaths::serverRoot).
    const FileIo::TreeRoot settings(root);
    auto users =
        IniFile::load(settings, StorePaths::fileIn(FolderAnchors::Frame(FolderAnchors::Frame::noFolder, config),
                                                   QStringLiteral("users.ini")));
    if (!users)
        return fail(DvErr::LogonFailed,
                    QStringLiteral("Anmeldung fehlgeschlagen: Benutzerdatei nicht lesbar (%1)").arg(config));
    // If this cannot be loaded, serverIni stays empty and the readers of it give their default
    // values.
    if (auto srv =
            IniFile::load(settings, StorePaths::fileIn(FolderAnchors::Frame(FolderAnchors::Frame::noFolder, config),
                                                       QStringLiteral("server.ini"))))
        logon.serverIni = *srv;
    logon.serverName = serverName;
    for (const IniFile::Section& s : users->sections()) {
        // Only sections called "User <hex id>" describe users. "User 1F" gives id 31, and a
        // section whose rest is not a hex number is skipped.
        if (!s.name.startsWith(u"User ", Qt::CaseInsensitive))
            continue;
        UserInfo u;
        bool ok = false;
        // Parsed unsigned and then narrowed, since an id with the top bit set would not fit a
        // signed parse.
        u.id = qint32(s.name.mid(5).trimmed().toUInt(&ok, 16));
        if (!ok)
            continue;
        u.name = IniFile::get(s, QStringLiteral("Name"));
        u.login = IniFile::get(s, QStringLiteral("Login"));
        u.email = IniFile::get(s, QStringLiteral("EMail"));
        u.rights = parseInt(IniFile::get(s, QStringLiteral("Rights")));
        // Keys such as "Card.Phone" fill the user's card under the part after the dot. Line breaks
        // are stored in the file as a backslash and a letter and are put back here.
        for (const auto& [k, v] : s.values)
            if (k.startsWith(u"Card.", Qt::CaseInsensitive))
                u.card.append({k.mid(5), QString(v).replace(u"\\n"_s, u"\n"_s).replace(u"\\r"_s, u"\r"_s)});
        logon.users.append(u);
    }
    // Without a given login the user running this process is looked up.
    const QString who = login.isEmpty() ? DvHostAPI::loginName() : login;
    const UserInfo* found = nullptr;
    // Logins are tried over the whole list before any name, so a user whose login matches wins
    // over an earlier one whose name happens to match. Empty logins are skipped, as an empty
    // search text would match them.
    for (const UserInfo& u : logon.users)
        if (!u.login.isEmpty() && u.login.compare(who, Qt::CaseInsensitive) == 0) {
            // Points into logon.users, so that list must not change before the user is copied out
            // below.
            found = &u;
            break;
        }
    // Second pass, for callers or accounts known by the user's name instead of the login.
    if (!found)
        for (const UserInfo& u : logon.users)
            if (u.name.compare(who, Qt::CaseInsensitive) == 0) {
                found = &u;
                break;
            }
    if (found) {
        logon.user = *found;
    } else {
        // Nobody matched: id -1 marks the unknown user, which CurrentUser and GetArchiveByType
        // test for, and rights 0 makes liveDvUser refuse users, site and resources.
        logon.user.name = who;
        logon.user.id = -1;
        logon.user.rights = 0;
    }
    return std::make_shared<DvStore>(std::move(logon));
}

} // namespace

// --- DvHostAPI

DvHostAPI::DvHostAPI(QString serverDirectory)
    : m_serverDirectory(std::move(serverDirectory))
{}

QString DvHostAPI::defaultServerDirectory() { return ProgramFolders::configFolder() + QStringLiteral("/servers.ini"); }

// The environment variable goes before the path given to the constructor, and the default comes
// last. It is worked out on each call, so a changed variable counts at the next logon.
QString DvHostAPI::serverDirectoryPath() const
{
    const QString env = qEnvironmentVariable("MOXDESK_SERVERS");
    if (!env.isEmpty())
        return env;
    if (!m_serverDirectory.isEmpty())
        return m_serverDirectory;
    return defaultServerDirectory();
}

// The variable goes first, then the account of the effective user id, and USER only where that id
// has no entry in the user database.
QString DvHostAPI::loginName()
{
    const QString env = qEnvironmentVariable("MOXDESK_LOGIN");
    if (!env.isEmpty())
        return env;
    // The name is copied into a QString at once, because getpwuid returns a buffer that a later
    // call may overwrite.
    if (const passwd* pw = ::getpwuid(::geteuid()))
        return QString::fromLocal8Bit(pw->pw_name);
    return qEnvironmentVariable("USER");
}

DvResult<void> DvHostAPI::SetTempFolder(const QString& path)
{
    // The folder is made first: if that fails, m_tempFolder and the open sessions keep what they
    // had.
    if (auto made = FileIo::makePath(path); !made)
        return fail(
            DvErr::WriteFailed,
            QStringLiteral("Schreibfehler: %1 (Ordner nicht anlegbar: %2)").arg(path, FileIo::causeOf(made.error())));
    m_tempFolder = path;
    // The program sets it once it is logged on: sessions already opened follow.
    for (const auto& w : std::as_const(m_sessions))
        if (auto st = w.lock())
            st->setTempFolder(path);
    return {};
}

// Finds the server's section and leaves the rest to OpenRoot. The unnamed arguments are accepted
// but not used.
DvResult<DvServer> DvHostAPI::Logon(const QString& server, const QVariant&, const QVariant&, const QVariant&,
                                    const QVariant&, const QVariant&)
{
    auto dirFile = IniFile::load(serverDirectoryPath());
    if (!dirFile)
        return fail(DvErr::LogonFailed, QStringLiteral("Anmeldung fehlgeschlagen: Serververzeichnis nicht lesbar"));
    // A blank name means the one set as Default in the [General] section; if that is blank too,
    // the call ends in UnknownServer.
    QString name = server.trimmed();
    if (name.isEmpty())
        name = dirFile->value(QStringLiteral("General"), QStringLiteral("Default")).trimmed();
    const IniFile::Section* sec = nullptr;
    // The part after "Server " is compared in any case, so "nord" finds [Server Nord]. There is no
    // break, so of several matching sections the last one counts. The pointer is into dirFile,
    // which has to outlive its use.
    for (const IniFile::Section& s : dirFile->sections())
        if (s.name.startsWith(u"Server ", Qt::CaseInsensitive)
            && s.name.mid(7).trimmed().compare(name, Qt::CaseInsensitive) == 0)
            sec = &s;
    // The empty name is tested by itself, since a section with nothing after "Server " would match
    // it.
    if (name.isEmpty() || !sec)
        return fail(DvErr::UnknownServer, QStringLiteral("Server unbekannt: %1").arg(name));
    const QString root = IniFile::get(*sec, QStringLiteral("DorvanRoot"));
    // The session gets the name as the section spells it, not as the caller typed it.
    auto srv = OpenRoot(root, sec->name.mid(7).trimmed());
    // A temp folder set before the logon is passed on here; one set afterwards reaches the session
    // through m_sessions.
    if (srv && !m_tempFolder.isEmpty())
        srv->store()->setTempFolder(m_tempFolder);
    // Only sessions opened by Logon are noted, so one opened through OpenRoot directly does not
    // follow a later SetTempFolder.
    if (srv)
        m_sessions.append(srv->store());
    return srv;
}

namespace {
/** True when no process of that id runs here. */
bool processGone(qint64 pid) { return pid > 0 && pid != ::getpid() && ::kill(pid_t(pid), 0) != 0 && errno == ESRCH; }

/**
 * Removes the per-process work folders beside ours that killed processes left. Their temporary files
 * in the tree go where they lie, before the next write there (the safe writer sweeps each folder it
 * writes into): a logon that only reads walks no folder for them, and nothing reads them as data.
 */
void removeLitter(const QString& tempBase)
{
    // The names are read by hand: a pattern compiled for them cost more than the rest of the logon.
    constexpr QLatin1StringView prefix("moxdesk-dvhost-");
    // No name filter: QDir turns one into a pattern too.
    const QFileInfoList folders =
        QDir(tempBase).entryInfoList(QDir::Dirs | QDir::NoSymLinks | QDir::NoDotAndDotDot, QDir::NoSort);
    for (const QFileInfo& fi : folders) {
        const QString name = fi.fileName();
        // "moxdesk-dvhost-<pid>", or "-<pid>-XXXXXX" where that name was taken by something not ours.
        const QStringView rest = QStringView(name).mid(prefix.size());
        // Takes the text up to the next '-', so "moxdesk-dvhost-4711-ab12cd" and
        // "moxdesk-dvhost-4711" both give "4711". For a folder without the prefix the result means
        // nothing, and the test below rejects it.
        const QStringView digits = rest.first(rest.indexOf(u'-') < 0 ? rest.size() : rest.indexOf(u'-'));
        // isDigit also accepts digits of other scripts, hence the second test. A number too large
        // for toLongLong comes out as 0, which processGone does not take for a dead process, so
        // that folder stays.
        const bool numbered =
            name.startsWith(prefix) && !digits.isEmpty()
            && std::all_of(digits.begin(), digits.end(), [](QChar c) { return c.isDigit() && c.unicode() < 0x80; });
        // The base may be a temp folder shared by several users, so a folder must belong to this
        // user as well. processGone is true only when the system knows no such process; our own id
        // and processes we may not signal count as running.
        if (numbered && fi.ownerId() == ::getuid() && processGone(digits.toLongLong()))
            (void)FileIo::removeTree(fi.filePath()); // a dead process's own work folder: tried again next time
    }
}
} // namespace

// Opens a session straight on a root folder, without the directory file. The clean-up and the temp
// folder come after the store has been opened, so a failed logon removes nothing.
DvResult<DvServer> DvHostAPI::OpenRoot(const QString& dorvanRoot, const QString& serverName, const QString& login)
{
    auto store = openStore(dorvanRoot, serverName, login);
    if (!store)
        return std::unexpected(store.error());
    // The per-user runtime folder is preferred; without it the general temp folder serves.
    QString base = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (base.isEmpty())
        base = QDir::tempPath();
    removeLitter(base);
    // Opened once for the session, at the logon: the first pane filled need not set it up. Nothing is
    // written, so nothing is lost: a root that cannot be opened yet is tried again at the first read,
    // which reports the failure.
    (void)(*store)->records().entryRoot();
    (*store)->setOwnTempFolder(base + QStringLiteral("/moxdesk-dvhost-%1").arg(::getpid()));
    // The server object holds just the shared store, so copies of it are handles to the same
    // session.
    DvServer s;
    s.m_store = *store;
    return s;
}

// --- DvServer

DvResult<void> DvServer::Logoff()
{
    if (auto r = live(m_store); !r)
        return r;
    m_store->logOff();
    return {};
}

// Falls back on the server name when server.ini has no description or an empty one.
DvResult<QString> DvServer::Description() const
{
    if (auto r = live(m_store); !r)
        return std::unexpected(r.error());
    const QString d = m_store->serverIni().value(QStringLiteral("Server"), QStringLiteral("Description"));
    return d.isEmpty() ? m_store->serverName() : d;
}

// A missing entry and one that is no number both give 0.
DvResult<qint32> DvServer::BackendType() const
{
    if (auto r = live(m_store); !r)
        return std::unexpected(r.error());
    return parseInt(
        m_store->serverIni().value(QStringLiteral("Server"), QStringLiteral("BackendType"), QStringLiteral("0")));
}

DvResult<QString> DvServer::BackendDescription() const
{
    if (auto r = live(m_store); !r)
        return std::unexpected(r.error());
    return m_store->serverIni().value(QStringLiteral("Server"), QStringLiteral("BackendDescription"));
}

DvResult<QString> DvServer::ProductName() const
{
    if (auto r = live(m_store); !r)
        return std::unexpected(r.error());
    return m_store->serverIni().value(QStringLiteral("Server"), QStringLiteral("ProductName"));
}

// The default counts only when the entry is missing: no Product line gives 3, while a line that is
// no number gives 0.
DvResult<qint32> DvServer::Product() const
{
    if (auto r = live(m_store); !r)
        return std::unexpected(r.error());
    return parseInt(
        m_store->serverIni().value(QStringLiteral("Server"), QStringLiteral("Product"), QStringLiteral("3")));
}

DvResult<QString> DvServer::DorvanRoot() const
{
    if (auto r = live(m_store); !r)
        return std::unexpected(r.error());
    return m_store->dorvanRoot();
}

DvResult<DvUser> DvServer::CurrentUser() const
{
    if (auto r = live(m_store); !r)
        return std::unexpected(r.error());
    DvUser u;
    u.m_store = m_store;
    u.m_index = -1;
    // Id -1 is kept out of the comparison because it means unknown and must not pick an entry of
    // the list.
    for (int i = 0; i < m_store->users().size(); ++i)
        if (m_store->users()[i].id == m_store->user().id && m_store->user().id != -1)
            u.m_index = i;
    return u;
}

namespace {
// A session whose user has no DvHost rights may not look at users, site or resources.
DvResult<void> liveDvUser(const std::shared_ptr<DvStore>& s, QStringView what)
{
    if (auto r = live(s); !r)
        return r;
    // True for unknown users as well as for those listed whose Rights entry is missing or 0. The
    // session is tested first, so a dead one is reported as that and not as a lack of rights.
    if (s->user().rights == 0)
        return fail(DvErr::NotPermitted, QStringLiteral("Keine Berechtigung: ") + what);
    return {};
}
} // namespace

DvResult<DvUserList> DvServer::Users() const
{
    if (auto r = liveDvUser(m_store, u"Users"); !r)
        return std::unexpected(r.error());
    DvUserList l;
    l.m_store = m_store;
    // The entries are copied, so the list stays as it was at this call; DvUserList::User goes back
    // to the store for the full record.
    for (const UserInfo& u : m_store->users())
        l.m_entries.append(DvAddressEntry(u.name, u.email, u.id));
    return l;
}

DvResult<DvSite> DvServer::Site() const
{
    if (auto r = liveDvUser(m_store, u"Site"); !r)
        return std::unexpected(r.error());
    // Nothing is read yet: the object carries the store, and rights are not tested again when its
    // values are asked for.
    DvSite s;
    s.m_store = m_store;
    return s;
}

DvResult<DvResources> DvServer::Resources() const
{
    if (auto r = liveDvUser(m_store, u"Resources"); !r)
        return std::unexpected(r.error());
    DvResources res;
    res.m_store = m_store;
    return res;
}

// The index finds the archive, and its error is passed on unchanged. Besides the reference, its
// result brings the frames of the archive and of its holder, which go into the new object with it.
DvResult<DvArchive> DvServer::GetArchive(const QString& key) const
{
    if (auto r = live(m_store); !r)
        return std::unexpected(r.error());
    auto got = m_store->index().byKey(key);
    if (!got)
        return std::unexpected(got.error());
    auto d = std::make_shared<ArchiveImpl>();
    d->store = m_store;
    d->ref = std::move(got->ref);
    d->frame = std::move(got->frame);
    d->holderFrame = std::move(got->holder);
    return DvArchive(d);
}

DvResult<DvArchive> DvServer::GetArchiveByDir(const QString& folder) const
{
    if (auto r = live(m_store); !r)
        return std::unexpected(r.error());
    const QString k = TreePath(folder).text();
    // The lookup below also takes the stored archive ids that DvRule::Destinations gives it, so
    // this test keeps the call to absolute paths. The message shows the folder as the caller wrote
    // it.
    if (!k.startsWith(QLatin1Char('/')))
        return fail(DvErr::ArchiveNotFound, DvStoreText::archiveNotFound(folder));
    auto ref = m_store->index().byFolderKey(FolderAnchors::nowhere(), FolderAnchors::nowhere(), k);
    if (!ref)
        return std::unexpected(ref.error());
    auto d = std::make_shared<ArchiveImpl>();
    d->store = m_store;
    d->ref = ref->ref;
    d->frame = m_store->index().frameOf(FolderAnchors::nowhere(), d->ref);
    return DvArchive(d);
}

// Maps a type code to a folder below the archive root, resolves it and finds the archive there. A
// code without a folder or archive gives NoArchiveType; one that exists but is closed to the user
// gives NoAccess, which is why the access test comes last.
DvResult<DvArchive> DvServer::GetArchiveByType(int code) const
{
    if (auto r = live(m_store); !r)
        return std::unexpected(r.error());
    const QString rel = StoreRights::typeFolder(code, m_store->paths().uidText());
    // A leading character 1 in the result marks a code without a folder. Codes from 100 up also
    // need a user with an id of 0 or more, so the unknown user with id -1 gets none of them.
    if (rel.startsWith(QChar(1)) || (code >= 100 && m_store->user().id < 0))
        return fail(DvErr::NoArchiveType, QStringLiteral("Archivtyp %1 ist nicht vorhanden").arg(code));
    // An empty relative path stands for the archive root itself, so no slash is added for it.
    auto folder = m_store->paths().resolvePath(FolderAnchors::nowhere(),
                                               rel.isEmpty() ? m_store->archiveRoot()
                                                             : m_store->archiveRoot() + QLatin1Char('/') + rel);
    if (!folder)
        return fail(DvErr::NoArchiveType, QStringLiteral("Archivtyp %1 ist nicht vorhanden").arg(code));
    std::optional<ArchiveRef> ref;
    // Code 0 is the root, which the index gives directly; for the others it is asked which archive
    // holds the folder.
    if (code == 0)
        ref = m_store->index().rootRef();
    else
        ref = m_store->index().findHolder(FolderAnchors::nowhere(), *folder);
    if (!ref)
        return fail(DvErr::NoArchiveType, QStringLiteral("Archivtyp %1 ist nicht vorhanden").arg(code));
    if (m_store->rights().classify(FolderAnchors::Frame(FolderAnchors::Frame::noFolder, ref->folder))
        == AccessClass::None)
        return fail(DvErr::NoAccess, DvStoreText::noAccess(*folder));
    auto d = std::make_shared<ArchiveImpl>();
    d->store = m_store;
    d->ref = *ref;
    // No folder opened: the typed archives lie a level or two below the root, and the tests of an
    // archive against each type ask for every one of them again and again.
    d->frame = FolderAnchors::SharedFrame::byPath(d->ref.folder);
    return DvArchive(d);
}

DvResult<QString> DvServer::TempFolder() const
{
    if (auto r = live(m_store); !r)
        return std::unexpected(r.error());
    return m_store->tempFolder();
}

// Does not ask whether the session is alive and reports nothing; without a store it does nothing.
void DvServer::Invalidate(const QString& folder) const
{
    if (m_store)
        m_store->invalidate(folder);
}

void DvServer::InvalidateAll() const
{
    if (m_store)
        m_store->records().invalidateAll();
}

// --- users, site, resources

namespace {
// A negative index means the session's user. Any other must be a valid place in the store's list,
// as it is not checked here. The reference is into the store, so it must not be kept beyond it.
const UserInfo& userOf(const std::shared_ptr<DvStore>& s, int index)
{
    return index < 0 ? s->user() : s->users()[index];
}

/** One member of the user's record, once the session is still alive. */
template <typename T>
DvResult<T> userField(const std::shared_ptr<DvStore>& s, int index, T UserInfo::*member)
{
    // Has to come before userOf, which uses the store without testing for null.
    if (auto r = live(s); !r)
        return std::unexpected(r.error());
    return userOf(s, index).*member;
}
} // namespace

DvResult<QString> DvUser::Name() const { return userField(m_store, m_index, &UserInfo::name); }

DvResult<QString> DvUser::EMail() const { return userField(m_store, m_index, &UserInfo::email); }

DvResult<qint32> DvUser::UserID() const { return userField(m_store, m_index, &UserInfo::id); }

DvResult<qint32> DvUser::Rights() const { return userField(m_store, m_index, &UserInfo::rights); }

// Counts the entries copied by DvServer::Users, not the store's list.
DvResult<int> DvUserList::Count() const
{
    if (auto r = live(m_store); !r)
        return std::unexpected(r.error());
    return int(m_entries.size());
}

DvResult<DvAddressEntry> DvUserList::Item(int i) const
{
    if (auto r = live(m_store); !r)
        return std::unexpected(r.error());
    if (i < 0 || i >= m_entries.size())
        return fail(DvErr::IndexOutOfRange, QStringLiteral("Index außerhalb des gültigen Bereichs: %1").arg(i));
    return m_entries[i];
}

// Goes from the copied entry back to the store's list by id, because a DvUser works with a
// position in that list and not in this one.
DvResult<DvUser> DvUserList::User(int i) const
{
    auto e = Item(i);
    if (!e)
        return std::unexpected(e.error());
    DvUser u;
    u.m_store = m_store;
    u.m_index = -1;
    for (int k = 0; k < m_store->users().size(); ++k)
        if (m_store->users()[k].id == e->ID())
            u.m_index = k;
    // A -1 must not be passed on here: userOf would take it for the session's user and answer with
    // the wrong person.
    if (u.m_index < 0)
        return fail(DvErr::ItemDeleted, QStringLiteral("Eintrag wurde gelöscht"));
    return u;
}

// Shares the same store, so a Logoff on the server returned ends the session this site belongs to.
DvResult<DvServer> DvSite::Server() const
{
    if (auto r = live(m_store); !r)
        return std::unexpected(r.error());
    DvServer s;
    s.m_store = m_store;
    return s;
}

DvResult<QString> DvSite::value(const char* key) const
{
    if (auto r = live(m_store); !r)
        return std::unexpected(r.error());
    // Read anew per call: the site values may change while a report runs.
    const QString cfg = StorePaths::fileIn(FolderAnchors::Frame(FolderAnchors::Frame::noFolder, m_store->dorvanRoot()),
                                           QStringLiteral("config"));
    auto ini = IniFile::load(
        *m_store->records().serverRoot(),
        StorePaths::fileIn(FolderAnchors::Frame(FolderAnchors::Frame::noFolder, cfg), QStringLiteral("server.ini")));
    // An unreadable server.ini gives empty text and not an error, just like a key that is missing
    // from [Site].
    if (!ini)
        return QString();
    return ini->value(QStringLiteral("Site"), QLatin1String(key));
}

DvResult<QString> DvSite::Company() const { return value("Company"); }
DvResult<QString> DvSite::SiteEnvironment() const { return value("SiteEnvironment"); }
DvResult<QString> DvSite::SiteID() const { return value("SiteID"); }
DvResult<QString> DvSite::SiteIDChg() const { return value("SiteIDChg"); }
DvResult<QString> DvSite::SiteReg() const { return value("SiteReg"); }

// Only notes the kind; the folder is first looked at when its files are asked for.
DvResult<DvResourceList> DvResources::list(DvResourceList::Kind k) const
{
    if (auto r = live(m_store); !r)
        return std::unexpected(r.error());
    DvResourceList l;
    l.m_store = m_store;
    l.m_kind = k;
    return l;
}

DvResult<QString> DvResourceList::Path() const
{
    if (auto r = live(m_store); !r)
        return std::unexpected(r.error());
    // Indexed by m_kind, so the order must follow the values of DvResourceList::Kind, and a new
    // kind needs its folder name here.
    static const char* names[] = {"coversheets", "faxtemplates", "broadcast", "graphics"};
    const QString res = StorePaths::fileIn(FolderAnchors::Frame(FolderAnchors::Frame::noFolder, m_store->dorvanRoot()),
                                           QStringLiteral("resources"));
    return StorePaths::fileIn(FolderAnchors::Frame(FolderAnchors::Frame::noFolder, res), QLatin1String(names[m_kind]));
}

// Reads the folder anew on each call and adds the descriptions the kind provides. A folder that
// does not exist gives an empty list and no error.
DvResult<QList<DvResourceFile>> DvResourceList::files() const
{
    auto path = Path();
    if (!path)
        return std::unexpected(path.error());
    QDir d(*path);
    // Sorted by name so that an index means the same file in Count and Item as long as the folder
    // does not change.
    QStringList names = d.entryList(QDir::Files, QDir::Name);
    QList<DvResourceFile> out;
    // Stays empty for the other kinds and when coversheets.ini cannot be loaded; the cover sheets
    // are then listed without descriptions.
    IniFile descriptions;
    if (m_kind == CoverSheets)
        if (auto ini = IniFile::load(*m_store->records().serverRoot(),
                                     StorePaths::fileIn(FolderAnchors::Frame(FolderAnchors::Frame::noFolder, *path),
                                                        QStringLiteral("coversheets.ini"))))
            descriptions = *ini;
    for (const QString& n : names) {
        // The file holding the descriptions lies in the same folder but is no cover sheet itself.
        if (m_kind == CoverSheets && n.compare(u"coversheets.ini", Qt::CaseInsensitive) == 0)
            continue;
        if (m_kind == BroadcastLists && !n.endsWith(u".rnd", Qt::CaseInsensitive))
            continue;
        DvResourceFile f;
        f.m_fileName = n;
        if (m_kind == CoverSheets) {
            f.m_description = descriptions.value(QStringLiteral("Descriptions"), n);
        } else if (m_kind == BroadcastLists) {
            // Only the first line is wanted: a description is far shorter than this.
            if (auto head = m_store->records().serverRoot()->readHead(d.filePath(n), 4096)) {
                // Without a line break in what was read, all of it counts as the first line.
                const qsizetype end = head->indexOf('\n');
                QByteArray line = end < 0 ? *head : head->left(end);
                while (line.endsWith('\r'))
                    line.chop(1);
                const QString first = Cp1252::decode(line);
                // Leading blanks are removed before the ';' is looked for: a first line of "
                // ;Kunden Nord" gives the description "Kunden Nord". Blanks after the ';' stay.
                QString t = first;
                while (!t.isEmpty() && t[0].isSpace())
                    t.remove(0, 1);
                // A first line without ';' is taken for data, so the description stays empty and
                // the file is listed all the same.
                if (t.startsWith(QLatin1Char(';')))
                    f.m_description = t.mid(1);
            }
        }
        out.append(f);
    }
    return out;
}

// Builds the full list just to count it, including the reads for descriptions, so a caller should
// keep the result instead of asking in a loop condition.
DvResult<int> DvResourceList::Count() const
{
    auto f = files();
    if (!f)
        return std::unexpected(f.error());
    return int(f->size());
}

// Lists the folder again, so going through n files by index lists it n times, and an index can
// mean another file if one was added or removed in between.
DvResult<DvResourceFile> DvResourceList::Item(int i) const
{
    auto f = files();
    if (!f)
        return std::unexpected(f.error());
    if (i < 0 || i >= f->size())
        return fail(DvErr::IndexOutOfRange, QStringLiteral("Index außerhalb des gültigen Bereichs: %1").arg(i));
    return f->at(i);
}

// Joins the index's walk and keeps what it returns in m_memo for as long as this object lives, so
// hold it over the whole walk. A server without a session leaves m_memo unset and nothing is
// joined.
DvTreeWalk::DvTreeWalk(const DvServer& server)
    : m_store(server.store())
{
    if (m_store)
        m_memo = m_store->index().joinWalk();
}

DvTreeWalk::~DvTreeWalk() = default;
