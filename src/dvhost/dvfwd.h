#pragma once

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

/** Item-filter presets (Items(mask)). */
namespace DvFilter {
constexpr quint32 All = 0x301FB;
constexpr quint32 Normal = 0x301FF;
constexpr quint32 AddressesOnly = 0x35FFF;
constexpr quint32 EMailsOnly = 0x377FF;
constexpr quint32 FaxesOnly = 0x37DFF;
constexpr quint32 MailFaxAddress = 0x803D5FF;
} // namespace DvFilter

/** Entry kinds (ItemKind). */
namespace DvKind {
constexpr int Unknown = 0, Address = 1, EMail = 2, Fax = 3, Sms = 4, Voice = 5, DMail = 6, Appointment = 7, Link = 8,
              Video = 9, Audio = 10, Tv = 11, Task = 12;
}

/** @brief An address list element: a user (name, e-mail, id) or a mail address (display name, address, 0). */
class DvAddressEntry
{
public:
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
