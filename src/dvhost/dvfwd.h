/*
 * Declares the object API's classes and the implementation structs behind them by name, so headers
 * can pass them around without including one another. The one type defined in full is the address
 * list element, a plain value that is fixed once built.
 */
#pragma once

#include "dvhost/dvconstants.h"
#include "dvhost/dvvalue.h"
#include "platform/core/dverror.h"

#include <QList>
#include <QString>
#include <memory>

class DvStore;
struct ArchiveImpl;
struct ItemImpl;
struct RuleImpl;

class DvHostAPI;
class DvServer;
class DvSite;
class DvUser;
class DvUserList;
class DvResources;
class DvArchive;
class DvArchives;
class DvArchiveStatistics;
class DvItems;
class DvItemRef;
class DvItem;
class DvFields;
class DvUserFields;
class DvField;
class DvAttachments;
class DvAttachment;
class DvAddressList;
class DvMailContent;
class DvMailOptions;
class DvEMailItem;
class DvFaxItem;
class DvVoiceItem;
class DvAddressItem;
class DvCalendarItem;
class DvRecurrence;
class DvTaskItem;
class DvLinkItem;
class DvRules;
class DvRule;
class DvConditions;
class DvCondition;

/** @brief An address list element: a user (name, e-mail, id) or a mail address (display name, address, 0). */
class DvAddressEntry
{
public:
    /* An element built this way has empty texts and id 0, the same id that marks a plain mail
       address. */
    DvAddressEntry() = default;
    DvAddressEntry(QString name, QString address, qint32 id)
        : m_name(std::move(name))
        , m_address(std::move(address))
        , m_id(id)
    {}
    QString Name() const { return m_name; }
    QString Address() const { return m_address; }
    qint32 ID() const { return m_id; }

private:
    QString m_name, m_address;
    qint32 m_id = 0;
};
