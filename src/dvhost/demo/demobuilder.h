#pragma once

#include "dvhost/dvhost.h"

#include <QString>

/** @brief Builds a demo server tree; shared by moxdesk-demo, the tests and the benchmark. */
struct DemoOptions
{
    QString root; // DorvanRoot; its last component should contain "Dorvan"
    QString serverName = QStringLiteral("DEMO");
    QString adminLogin;          // empty: the current login
    int messages = 0;            // e-mails in the bulk archive "Massendaten"
    bool registerServer = false; // write the server directory as default server
    QString serverDirectory;     // empty: MOXDESK_SERVERS or the default location
};

struct DemoTree
{
    DvServer admin;      // session of the administrator
    QString root;        // DorvanRoot
    QString archiveRoot; // <root>/archive
    QString adminUid, berndUid, claraUid;
    QString adminIn;      // folder of the admin's in box
    QString vertrieb;     // common/Vertrieb (nested tree, remote access)
    QString vertrieb2024; // common/Vertrieb/2024
    QString bulk;         // common/Massendaten (only with messages > 0)
};

namespace DemoBuilder {
[[nodiscard]] DvResult<DemoTree> build(const DemoOptions& options);
/** Appends a link record named `name` for the archive in `target` to holder's archive.dir. */
[[nodiscard]] DvResult<void> addLink(DvServer& server, const QString& holder, const QString& target,
                                     const QString& name);
/**
 * Nests `levels` archives "Ebene 1" … below the archive in parent: each in a folder `folderName`
 * inside the one above, each named in its holder's archive.dir through a link
 * <archive root>/<linkFolder>/<n> to its folder, so every record names a real folder below its
 * holder's although no text says so. The shape an account with one writable folder can build; walks
 * must stay linear on it. A link whose target would be longer than a path may be leads through the
 * link of the level above instead, so long names make folders deeper than any path can name (up to
 * the kernel's limit of links in one lookup). The record texts from the top down.
 */
[[nodiscard]] DvResult<QStringList> addDeepChain(DvServer& server, const QString& parent, int levels,
                                                 const QString& linkFolder = QStringLiteral("kette"),
                                                 const QString& folderName = QStringLiteral("d"));
/** Adds `count` plain e-mails to an archive (bulk content for benchmarks). */
[[nodiscard]] DvResult<void> addMails(DvArchive& archive, int count, int startIndex = 0);
QByteArray tinyTiff();
QByteArray tinyWav();
QByteArray sampleMime(const QString& subject, const QString& from, const QString& to);
} // namespace DemoBuilder
