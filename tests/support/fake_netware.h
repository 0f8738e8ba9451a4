/*
 * Answers the client calls from plain members that a test fills in beforehand, and counts scans
 * and freed contexts for it to check afterwards. Calls return 0 on success and a nonzero code
 * otherwise. Text goes back through buffers the caller has already sized.
 */
#pragma once
// A NetWare client for tests: parses "SERVER\VOLUME:folder", serves a list of trustees 20 per
// scan and names the object IDs it knows.
#include "platform/permissions/netwareclient.h"

#include <QHash>
#include <QList>
#include <QString>

class FakeNetWareClient : public NetWareClient
{
public:
    QList<NwTrusteeRecord> trustees;
    QHash<quint32, QByteArray> names; ///< IDs without a name cannot be mapped
    int scans = 0;
    int contextsFreed = 0;
    QByteArray lastSearchPath;
    // Makes creating a context fail; the handle is still set to 42.
    bool failContext = false;

    int NWParsePath(const QByteArray& path, QByteArray& server, quint32& connection, QByteArray& volume,
                    QByteArray& dirPath) override
    {
        // The path must contain a NUL: without one indexOf gives -1, p is empty and parsing fails.
        const QByteArray p = path.left(path.indexOf('\0'));
        const qsizetype slash = p.indexOf('\\'), colon = p.indexOf(':');
        // A missing colon is -1 and so falls under colon < slash. "SRV\VOL:DIR" has its slash at 3
        // and its colon at 7, giving "SRV", "VOL" and "\DIR".
        if (p.startsWith('\\') || slash <= 0 || colon < slash)
            return 0x883C;
        put(server, p.left(slash));
        put(volume, p.mid(slash + 1, colon - slash - 1));
        put(dirPath, "\\" + p.mid(colon + 1)); // the client may give a leading backslash
        connection = 7;
        return 0;
    }
    int NWDSCreateContextHandle(quint32& context) override
    {
        context = 42;
        return failContext ? 0x8801 : 0;
    }
    int NWDSSetContext(quint32, int, const QByteArray&) override { return 0; }
    int NWScanDirectoryForTrustees2(quint32, quint8, const QByteArray& searchPath, quint32& sequence,
                                    NwTrusteeRecords& records) override
    {
        ++scans;
        lastSearchPath = searchPath;
        // The sequence counts pages from 0. With 45 trustees the scans start at 0, 20 and 40, and
        // a fourth at 60 reports the end, so scans becomes 4.
        const qsizetype start = qsizetype(sequence) * 20;
        if (start >= trustees.size())
            return 0x899C; // no more trustees
        // Cleared first, so a last page of 5 leaves no records of the page before.
        records = {};
        for (qsizetype i = 0; i < 20 && start + i < trustees.size(); ++i)
            records[size_t(i)] = trustees[start + i];
        ++sequence;
        return 0;
    }
    int NWDSMapIDToName(quint32, quint32, quint32 objectId, QByteArray& name) override
    {
        // For an unknown ID the name buffer stays untouched.
        if (!names.contains(objectId))
            return 0xFDA7;
        put(name, names.value(objectId));
        return 0;
    }
    int NWDSFreeContext(quint32) override
    {
        ++contextsFreed;
        return 0;
    }

private:
    // Keeps the buffer's size, fills the rest with NULs and cuts longer text; an empty buffer
    // receives nothing.
    static void put(QByteArray& buffer, const QByteArray& text)
    {
        for (qsizetype i = 0; i < buffer.size(); ++i)
            buffer[i] = i < text.size() ? text[i] : '\0';
    }
};
