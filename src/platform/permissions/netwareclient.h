#pragma once

#include <QByteArray>

#include <array>

/** One record of a trustee scan: an object ID (0 ends the list) and its rights. */
struct NwTrusteeRecord
{
    quint32 objectId = 0;
    quint16 rights = 0;
};
using NwTrusteeRecords = std::array<NwTrusteeRecord, 20>;

/**
 * @brief The six calls of the NetWare client that the trustee reader needs; 0 means success.
 *
 * Buffers are byte arrays of the client's sizes, read up to their first zero byte.
 */
class NetWareClient
{
public:
    virtual ~NetWareClient() = default;
    /** server 48, volume 32, dirPath 255 bytes; fills them and the connection. */
    virtual int NWParsePath(const QByteArray& path, QByteArray& server, quint32& connection, QByteArray& volume,
                            QByteArray& dirPath) = 0;
    virtual int NWDSCreateContextHandle(quint32& context) = 0;
    virtual int NWDSSetContext(quint32 context, int key, const QByteArray& value) = 0;
    /** Fills up to 20 records and advances the sequence number. */
    virtual int NWScanDirectoryForTrustees2(quint32 connection, quint8 dirHandle, const QByteArray& searchPath,
                                            quint32& sequence, NwTrusteeRecords& records) = 0;
    /** name: 512 bytes. */
    virtual int NWDSMapIDToName(quint32 context, quint32 connection, quint32 objectId, QByteArray& name) = 0;
    virtual int NWDSFreeContext(quint32 context) = 0;
};

/** No NetWare client on this system: every call fails. */
class NoNetWareClient : public NetWareClient
{
public:
    static constexpr int NotAvailable = 0x8801;
    int NWParsePath(const QByteArray&, QByteArray&, quint32&, QByteArray&, QByteArray&) override
    {
        return NotAvailable;
    }
    int NWDSCreateContextHandle(quint32&) override { return NotAvailable; }
    int NWDSSetContext(quint32, int, const QByteArray&) override { return NotAvailable; }
    int NWScanDirectoryForTrustees2(quint32, quint8, const QByteArray&, quint32&, NwTrusteeRecords&) override
    {
        return NotAvailable;
    }
    int NWDSMapIDToName(quint32, quint32, quint32, QByteArray&) override { return NotAvailable; }
    int NWDSFreeContext(quint32) override { return NotAvailable; }
};
