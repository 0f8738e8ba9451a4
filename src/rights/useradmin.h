#pragma once

#include <QString>

/**
 * True when the account is an administrator of this machine (root, or a member of adminGroup,
 * the administrators' group of the machine setting AdminGroup). An empty user is the account
 * running the program, an empty server this machine; another server is never asked.
 */
bool IsUserAdmin(const QString& adminGroup, const QString& server, const QString& userName);
