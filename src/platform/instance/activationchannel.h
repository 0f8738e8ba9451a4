#pragma once

#include <QObject>
#include <QString>

class QLocalServer;

/**
 * @brief How a second start asks the running instance to bring its main window forward.
 *
 * The running instance listens on a local socket in the runtime folder; a second start
 * sends the caption it expects. Every failure (no listener, a dead socket) is ignored.
 */
class ActivationChannel : public QObject
{
    Q_OBJECT
public:
    /** folder: the runtime folder; empty uses ProgramFolders::runtimeFolder(). */
    explicit ActivationChannel(QString folder = {}, QObject* parent = nullptr);
    ~ActivationChannel() override;

    /** Starts listening (the running instance); false when it cannot. */
    bool listen();

    /** Sends the caption to the running instance; true when it was delivered. */
    bool activate(const QString& caption, int timeoutMs = 1000) const;

    QString socketPath() const;

Q_SIGNALS:
    /** A second start asked for the window with this caption. */
    void activationRequested(const QString& caption);

private:
    void readRequest();

    QString m_folder;
    QLocalServer* m_server = nullptr;
};
