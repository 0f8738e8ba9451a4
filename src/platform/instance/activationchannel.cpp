/*
 * Passes a window caption from one process to another over a local socket, as one newline-ended
 * UTF-8 line per connection. The receiving side calls listen() and then needs a running event
 * loop, since signals drive readRequest() up to activationRequested. The sending side's activate()
 * blocks instead and needs no event loop.
 */
#include "platform/instance/activationchannel.h"

#include "platform/core/programfolders.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>

namespace {
constexpr qint64 kMaxRequest = 4096;
}

ActivationChannel::ActivationChannel(QString folder, QObject* parent)
    : QObject(parent)
    , m_folder(std::move(folder))
{
    if (m_folder.isEmpty())
        m_folder = ProgramFolders::runtimeFolder().value_or(QString());
}

ActivationChannel::~ActivationChannel() = default;

QString ActivationChannel::socketPath() const
{
    return m_folder.isEmpty() ? QString() : m_folder + QStringLiteral("/moxdesk.activate");
}

bool ActivationChannel::listen()
{
    if (m_server)
        return m_server->isListening();
    if (m_folder.isEmpty())
        return false;
    m_server = new QLocalServer(this);
    // Takes effect only when set before listen() creates the socket.
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    // Only the holder of the instance lock listens, so a socket file left here is stale.
    QLocalServer::removeServer(socketPath());
    if (!m_server->listen(socketPath()))
        return false;
    connect(m_server, &QLocalServer::newConnection, this, &ActivationChannel::readRequest);
    return true;
}

void ActivationChannel::readRequest()
{
    // One signal can stand for several waiting clients, so the queue is drained until it returns
    // null.
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        QPointer<QLocalSocket> guard(socket);
        connect(socket, &QLocalSocket::readyRead, this, [this, guard] {
            if (!guard || !guard->canReadLine()) {
                // A partial line stays buffered for the next readyRead; 4096 bytes without a
                // newline still wait, 4097 drop the connection.
                if (guard && guard->bytesAvailable() > kMaxRequest)
                    guard->abort();
                return;
            }
            const QString caption = QString::fromUtf8(guard->readLine(kMaxRequest)).trimmed();
            guard->disconnectFromServer();
            Q_EMIT activationRequested(caption);
        });
    }
}

bool ActivationChannel::activate(const QString& caption, int timeoutMs) const
{
    if (m_folder.isEmpty())
        return false;
    QLocalSocket socket;
    socket.connectToServer(socketPath());
    if (!socket.waitForConnected(timeoutMs))
        return false;
    socket.write(caption.toUtf8() + '\n');
    // The timeout applies to connecting and writing separately: with 1000 the call can block for
    // about 2000 ms.
    const bool sent = socket.waitForBytesWritten(timeoutMs);
    socket.disconnectFromServer();
    return sent;
}
