#pragma once

// Services of the server-information, rights and statistics code that the documentation needs
// before that code exists. Each keeps the name and contract of the service it stands for, so
// that its callers switch to the real one by dropping the "standin::" prefix.

#include <QString>
#include <QStringList>

class SystemDoc;
struct AppContext;

namespace standin {

/** "Ja" when every bit of mask is set in flags, else "Nein"; invert swaps the answer. */
QString FlagToJaNein(qint32 flags, qint32 mask, bool invert);
/** "Win32 = 0", "Netware = 1", "Linux = 2"; the empty text for any other code. */
QString GetBackendTypeName(qint32 code);
/** The product name of a product code; "New Product" for an unknown one. */
QString GetProductName(qint32 code);

/**
 * The access list of a folder as (account, "0" allowing / "1" other, rights text) triples in
 * ACLList; rights lines joined by CR LF, "Vollzugriff" for 0x1F01FF. False when unreadable or empty.
 */
bool ReadWin32DirACL(const QString& path, QStringList& ACLList);
/** The trustees of a NetWare directory as (name, rights) pairs; false when none (no client here). */
bool ReadNwDirTrustees(const QString& path, bool letters, QStringList& ACLList);

/** The subject of the archive entry whose file is that path, ignoring its extension; empty when none. */
QString FindRuleByFile(const QString& path);

/** Section 10: title bar with its anchor and the navigation bar; SectionAnchor set at its end. */
void WriteResourcesSection(SystemDoc& doc);
/** Builds the size classes of the message statistics. */
void InitSizeClasses();
/** The folder whose size the archive statistics summed last (lower case, UNC form), and the sum. */
QString& ArcStatCurrentName();

} // namespace standin
