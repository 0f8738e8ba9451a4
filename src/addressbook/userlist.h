#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// The server's users as the user list, its export and the quick selection show them: name, ID
// text, mail address and personal folder.

struct AppContext;

/** One user of the server. */
struct UserRow
{
    QString name;
    qint32 id = 0;
    QString idText; ///< 8 upper-case hexadecimal digits
    QString address;
    QString folder; ///< the personal folder, with a trailing separator; "" without the user root
};

/** The user root folder, a separator, the 8-digit ID and a separator. */
QString UserFolder(const QString& rootFolder, qint32 id);

/** The folder of the user-root archive (type 1) as the server gives it; "" when there is none. */
QString UserRootFolder(const AppContext& ctx);

/** The users in the collection's order; the pump runs per user when asked. */
QList<UserRow> CollectUsers(const AppContext& ctx, bool letEventsRun = false);

/** The column names of the user-list file: "Name", "UserID", "EMail", "UserDir". */
const QStringList& UserListFieldNames();

/** The CSV header line of the user list with the separator between the quoted names. */
QString UserListHeaderLine(const QString& separator);

/** Export formats of the user list. */
namespace UserListFormat {
enum : int
{
    Csv = 1,
    Workbook = 2,
};
}

/**
 * Writes the users, sorted by name without regard to case, into the CSV file or workbook the settings
 * name; appends when overwrite is off and the file exists. Stops at a cancel request. Returns the rows
 * written; every failure is logged once, an unknown format too.
 */
int ExportUserList(AppContext& ctx, int format, bool overwrite);
