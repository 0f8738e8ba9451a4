#pragma once

// What a logon found, as the store and its parts read it.

#include "dvhost/inifile.h"

#include <QList>
#include <QPair>
#include <QString>

/** A user of the server as the user list holds it. */
struct UserInfo
{
    QString name, login, email;
    qint32 id = -1;
    qint32 rights = 0;
    QList<QPair<QString, QString>> card; // Card.* keys without the prefix
};

/** What the logon found: where the tree is, which server it is, who may log on and who did. */
struct StoreLogon
{
    QString dorvanRoot;  // as in the server directory
    QString archiveRoot; // <DorvanRoot>/archive as on disk
    QString serverName;
    IniFile serverIni;
    QList<UserInfo> users;
    UserInfo user;
};
