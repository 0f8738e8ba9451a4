#pragma once

#include "dvhost/dvserver.h"

#include <QList>
#include <QString>

/** One row of an information list: a label and its value (empty when it could not be read). */
struct InfoRow
{
    QString label;
    QString value;
    friend bool operator==(const InfoRow&, const InfoRow&) = default;
};

/** "0 = Win32", "1 = Netware", "2 = Linux"; any other code the empty text. */
QString GetBackendTypeName(qint32 code);
/** The product's constant name, "New Product" for a code not in the table. */
QString GetProductName(qint32 code);
/** "Ja" when every bit of mask is set in flags (negated with invert), else "Nein". */
QString FlagToJaNein(qint32 flags, qint32 mask, bool invert);

/** The 15 rows of the site information; a site that cannot be read leaves rows 5 to 15 empty. */
QList<InfoRow> SiteInformationRows(const DvHostAPI* api, const DvResult<DvSite>& site);

/** One right of the user information: its bit, its sense and its labels in both sets. */
struct UserRightRow
{
    QStringView group;
    quint32 bit;
    bool jaWhenSet;      ///< false: the bit withholds the right
    QStringView netWare; ///< empty: no row in the NetWare set
    QStringView windows; ///< empty: no row in the Windows set
};
/** The rights rows in their order, with both label sets. */
const QList<UserRightRow>& UserRightsTable();
/** The five group headings in their order. */
const QStringList& UserRightsGroups();

/** "0x" and the mask in upper-case hex without leading zeros; a negative mask in eight digits. */
QString TrusteesText(qint32 rights);
/** "Fax", "AltFax", "EMail", "VoiceMail", "SMS" for 0 to 4; anything else empty. */
QString PreferredTypeText(qint32 code);

/** Group headings and rights rows for a backend type (1 NetWare set, 0 and 2 Windows set, else headings only). */
QList<InfoRow> UserRightsRows(const DvResult<qint32>& rights, qint32 backendType);
/** "VCard:" and the 32 card rows; a missing card gives them all empty. */
QList<InfoRow> UserCardRows(const DvResult<DvAddressItem>& card);
/** All rows of the user information for an account. */
QList<InfoRow> UserInformationRows(const DvResult<DvUser>& user, qint32 backendType);
