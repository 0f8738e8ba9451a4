#pragma once

#include "dvhost/dvarchive.h"
#include "dvhost/dvfwd.h"

#include <QStringList>
#include <optional>

class DvUser
{
public:
    DvUser() = default;
    DvResult<QString> Name() const;
    DvResult<QString> EMail() const;
    DvResult<qint32> UserID() const;
    DvResult<qint32> Rights() const;
    /** Detached, read-only card from the user's Card.* keys; 1005 when there are none. */
    DvResult<DvAddressItem> Address() const;

private:
    friend class DvServer;
    friend class DvUserList;
    std::shared_ptr<DvStore> m_store;
    int m_index = -1; // -1: the session user when not a DvHost user
};

class DvUserList
{
public:
    DvResult<int> Count() const;
    DvResult<DvAddressEntry> Item(int i) const;
    DvResult<DvUser> User(int i) const;

private:
    friend class DvServer;
    std::shared_ptr<DvStore> m_store;
    QList<DvAddressEntry> m_entries;
};

class DvSite
{
public:
    DvResult<DvServer> Server() const;
    DvResult<QString> Company() const;
    DvResult<QString> SiteEnvironment() const;
    DvResult<QString> SiteID() const;
    DvResult<QString> SiteIDChg() const;
    DvResult<QString> SiteReg() const;

private:
    friend class DvServer;
    DvResult<QString> value(const char* key) const;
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
    DvResult<int> Count() const;
    DvResult<DvResourceFile> Item(int i) const;
    DvResult<QString> Path() const;

private:
    friend class DvResources;
    DvResult<QList<DvResourceFile>> files() const;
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

class DvResources
{
public:
    DvResult<DvResourceList> CoverSheets() const { return list(DvResourceList::CoverSheets); }
    DvResult<DvResourceList> FaxTemplates() const { return list(DvResourceList::FaxTemplates); }
    DvResult<DvResourceList> BroadcastLists() const { return list(DvResourceList::BroadcastLists); }
    DvResult<DvResourceList> Graphics() const { return list(DvResourceList::Graphics); }

private:
    friend class DvServer;
    DvResult<DvResourceList> list(DvResourceList::Kind k) const;
    std::shared_ptr<DvStore> m_store;
};

/** @brief A logged-on session (the global `DvSession`). */
class DvServer
{
public:
    DvServer() = default;
    bool isNull() const { return !m_store; }

    DvResult<void> Logoff();
    DvResult<QString> Description() const;
    DvResult<qint32> BackendType() const;
    DvResult<QString> BackendDescription() const;
    DvResult<QString> ProductName() const;
    DvResult<qint32> Product() const;
    DvResult<QString> DorvanRoot() const;
    DvResult<DvUser> CurrentUser() const;
    DvResult<DvUserList> Users() const;
    DvResult<DvSite> Site() const;
    DvResult<DvResources> Resources() const;

    DvResult<DvArchive> GetArchive(const QString& key) const;
    DvResult<DvArchive> GetArchiveByDir(const QString& folder) const;
    DvResult<DvArchive> GetArchiveByType(int code) const;

    /** Folder for EML files and pending attachment copies (ours; set through DvHostAPI.SetTempFolder). */
    DvResult<QString> TempFolder() const;

    void Invalidate(const QString& folder) const;
    void InvalidateAll() const;
    /** Rewrites archive.dat without its deleted records (record numbers unchanged). */
    DvResult<void> Compact(const QString& folder) const;

    /** The session's store (for the record patchers and tests). */
    std::shared_ptr<DvStore> store() const { return m_store; }

private:
    friend class DvHostAPI;
    friend class DvSite;
    std::shared_ptr<DvStore> m_store;
};

/** @brief Entry point of the object API: a new object at every logon. */
class DvHostAPI
{
public:
    /** serverDirectory: the program's `DvServerDirectory` setting; MOXDESK_SERVERS wins over it. */
    explicit DvHostAPI(QString serverDirectory = {});

    DvResult<DvServer> Logon(const QString& server = {}, const QVariant& user = {}, const QVariant& password = {},
                             const QVariant& reserved1 = {}, const QVariant& reserved2 = {}, const QVariant& mode = {});
    /** Opens a server tree directly (demo builder, tests); the login as in Logon. */
    static DvResult<DvServer> OpenRoot(const QString& dorvanRoot, const QString& serverName = {},
                                       const QString& login = {});

    QString ApiName() const { return QStringLiteral("DvHostAPI"); }
    qint32 MajorVersion() const { return 1; }
    qint32 MinorVersion() const { return 0; }
    QString Revision() const { return QStringLiteral("0"); }
    DvResult<void> SetTempFolder(const QString& path);

    /** The server directory file in effect. */
    QString serverDirectoryPath() const;
    static QString defaultServerDirectory();
    static QString loginName();

private:
    QString m_serverDirectory;
    QString m_tempFolder;
    QList<std::weak_ptr<DvStore>> m_sessions;
};
