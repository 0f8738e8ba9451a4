#pragma once

#include "dvhost/dvarchive.h"
#include "dvhost/dvfwd.h"

#include <QStringList>
#include <optional>

/**
 * @brief One user of the server as the session read config/users.ini at logon: a later change to the
 * file shows from the next logon. A handle into the session, failing once it logged off; the session
 * user who is no DvHost user has Rights 0 and UserID -1.
 */
class DvUser
{
public:
    DvUser() = default;
    [[nodiscard]] DvResult<QString> Name() const;
    [[nodiscard]] DvResult<QString> EMail() const;
    [[nodiscard]] DvResult<qint32> UserID() const;
    [[nodiscard]] DvResult<qint32> Rights() const;
    /** Detached, read-only card from the user's Card.* keys; 1005 when there are none. */
    [[nodiscard]] DvResult<DvAddressItem> Address() const;

private:
    friend class DvServer;
    friend class DvUserList;
    std::shared_ptr<DvStore> m_store;
    int m_index = -1; // -1: the session user when not a DvHost user
};

/**
 * @brief The server's users in file order, taken when DvServer::Users was asked: Item gives a user's
 * name, e-mail address and ID, User the DvUser. Fails once the session logged off.
 */
class DvUserList
{
public:
    [[nodiscard]] DvResult<int> Count() const;
    [[nodiscard]] DvResult<DvAddressEntry> Item(int i) const;
    [[nodiscard]] DvResult<DvUser> User(int i) const;

private:
    friend class DvServer;
    std::shared_ptr<DvStore> m_store;
    QList<DvAddressEntry> m_entries;
};

/**
 * @brief The [Site] values of config/server.ini. Each member reads the file anew (a report may run
 * while they change); a missing or unreadable file reads as empty texts, not as a failure.
 */
class DvSite
{
public:
    [[nodiscard]] DvResult<DvServer> Server() const;
    [[nodiscard]] DvResult<QString> Company() const;
    [[nodiscard]] DvResult<QString> SiteEnvironment() const;
    [[nodiscard]] DvResult<QString> SiteID() const;
    [[nodiscard]] DvResult<QString> SiteIDChg() const;
    [[nodiscard]] DvResult<QString> SiteReg() const;

private:
    friend class DvServer;
    [[nodiscard]] DvResult<QString> value(const char* key) const;
    std::shared_ptr<DvStore> m_store;
};

/** One resource file (cover sheet, fax template, broadcast list). */
class DvResourceFile
{
public:
    QString FileName() const { return m_fileName; }
    QString Description() const { return m_description; }

private:
    friend class DvResourceList;
    QString m_fileName, m_description;
};

/** Files of one resources folder, read afresh at every call. */
class DvResourceList
{
public:
    enum Kind
    {
        CoverSheets,
        FaxTemplates,
        BroadcastLists,
        Graphics
    };
    [[nodiscard]] DvResult<int> Count() const;
    [[nodiscard]] DvResult<DvResourceFile> Item(int i) const;
    [[nodiscard]] DvResult<QString> Path() const;

private:
    friend class DvResources;
    [[nodiscard]] DvResult<QList<DvResourceFile>> files() const;
    std::shared_ptr<DvStore> m_store;
    Kind m_kind = CoverSheets;
};
using DvCoverSheets = DvResourceList;
using DvFaxTemplates = DvResourceList;
using DvBroadcastLists = DvResourceList;
using DvGraphics = DvResourceList;
using DvCoverSheet = DvResourceFile;
using DvFaxTemplate = DvResourceFile;
using DvBroadcastList = DvResourceFile;

/**
 * @brief Hands out the lists of the resource folders below <DorvanRoot>/resources (cover sheets, fax
 * templates, broadcast lists, graphics); it reads nothing itself.
 */
class DvResources
{
public:
    [[nodiscard]] DvResult<DvResourceList> CoverSheets() const { return list(DvResourceList::CoverSheets); }
    [[nodiscard]] DvResult<DvResourceList> FaxTemplates() const { return list(DvResourceList::FaxTemplates); }
    [[nodiscard]] DvResult<DvResourceList> BroadcastLists() const { return list(DvResourceList::BroadcastLists); }
    [[nodiscard]] DvResult<DvResourceList> Graphics() const { return list(DvResourceList::Graphics); }

private:
    friend class DvServer;
    [[nodiscard]] DvResult<DvResourceList> list(DvResourceList::Kind k) const;
    std::shared_ptr<DvStore> m_store;
};

/** @brief A logged-on session (the global `DvSession`). */
class DvServer
{
public:
    DvServer() = default;
    bool isNull() const { return !m_store; }

    /** Drops the session's caches; writes nothing, and fails only without a session. */
    [[nodiscard]] DvResult<void> Logoff();
    [[nodiscard]] DvResult<QString> Description() const;
    [[nodiscard]] DvResult<qint32> BackendType() const;
    [[nodiscard]] DvResult<QString> BackendDescription() const;
    [[nodiscard]] DvResult<QString> ProductName() const;
    [[nodiscard]] DvResult<qint32> Product() const;
    [[nodiscard]] DvResult<QString> DorvanRoot() const;
    [[nodiscard]] DvResult<DvUser> CurrentUser() const;
    [[nodiscard]] DvResult<DvUserList> Users() const;
    [[nodiscard]] DvResult<DvSite> Site() const;
    [[nodiscard]] DvResult<DvResources> Resources() const;

    [[nodiscard]] DvResult<DvArchive> GetArchive(const QString& key) const;
    [[nodiscard]] DvResult<DvArchive> GetArchiveByDir(const QString& folder) const;
    [[nodiscard]] DvResult<DvArchive> GetArchiveByType(int code) const;

    /** Folder for EML files and pending attachment copies (ours; set through DvHostAPI.SetTempFolder). */
    [[nodiscard]] DvResult<QString> TempFolder() const;

    void Invalidate(const QString& folder) const;
    void InvalidateAll() const;
    /** Rewrites archive.dat without its deleted records (record numbers unchanged). */
    [[nodiscard]] DvResult<void> Compact(const QString& folder) const;

    /** The session's store (for the record patchers and tests). */
    std::shared_ptr<DvStore> store() const { return m_store; }

private:
    friend class DvHostAPI;
    friend class DvSite;
    std::shared_ptr<DvStore> m_store;
};

/**
 * @brief One walk over the archive tree.
 *
 * While it lives, the session checks its index of the tree (which archive.dir holds the record of
 * a folder) once and then trusts it and the full paths it derives, so a walk costs the same per
 * archive however deep it goes. Each answer is still checked against its holder's archive.dir as it
 * is now, and the session's own changes show at once; a record another process adds or renames
 * elsewhere in the tree meanwhile shows from the next walk on. Nested walks join the outermost.
 */
class TreeWalkMemo;

class DvTreeWalk
{
public:
    explicit DvTreeWalk(const DvServer& server);
    ~DvTreeWalk();
    DvTreeWalk(const DvTreeWalk&) = delete;
    DvTreeWalk& operator=(const DvTreeWalk&) = delete;

private:
    std::shared_ptr<DvStore> m_store;
    /** What the walk learns as it goes, handed to the store's index while the walk lives. */
    std::shared_ptr<TreeWalkMemo> m_memo;
};

/**
 * @brief Entry point of the object API: each Logon reads the server directory (MOXDESK_SERVERS, else
 * the file given here; never the program's settings) and opens a new session on that server's tree,
 * removing the temporary files killed processes left there. The temporary folder set here reaches
 * every session it opened, also later.
 */
class DvHostAPI
{
public:
    /** serverDirectory: the program's `DvServerDirectory` setting; MOXDESK_SERVERS wins over it. */
    explicit DvHostAPI(QString serverDirectory = {});

    [[nodiscard]] DvResult<DvServer> Logon(const QString& server = {}, const QVariant& user = {},
                                           const QVariant& password = {}, const QVariant& reserved1 = {},
                                           const QVariant& reserved2 = {}, const QVariant& mode = {});
    /** Opens a server tree directly (demo builder, tests); the login as in Logon. */
    [[nodiscard]] static DvResult<DvServer> OpenRoot(const QString& dorvanRoot, const QString& serverName = {},
                                                     const QString& login = {});

    QString ApiName() const { return QStringLiteral("DvHostAPI"); }
    qint32 MajorVersion() const { return 1; }
    qint32 MinorVersion() const { return 0; }
    QString Revision() const { return QStringLiteral("0"); }
    [[nodiscard]] DvResult<void> SetTempFolder(const QString& path);

    /** The server directory file in effect. */
    QString serverDirectoryPath() const;
    static QString defaultServerDirectory();
    static QString loginName();

private:
    QString m_serverDirectory;
    QString m_tempFolder;
    QList<std::weak_ptr<DvStore>> m_sessions;
};
