#pragma once
// A private X display with a real window manager (Xvfb and openbox) for tests that need one.
// Started in the test main before the Qt application exists; tests skip when it could not start.
#include <QByteArray>
#include <QString>
#include <sys/types.h>

/** Writes an X authority file that holds one MIT-MAGIC-COOKIE-1 of 16 bytes for display ":number". */
bool writeXauthority(const QString& path, const QString& number, const QByteArray& cookie);

class XSession
{
public:
    XSession() = default;
    ~XSession();
    XSession(const XSession&) = delete;
    XSession& operator=(const XSession&) = delete;

    /** Starts Xvfb on a free display and openbox on it; false with a reason when either is missing or hangs. */
    bool start();
    /**
     * Starts Xvfb alone, accepting only the cookies of the authority file (see writeXauthority); it
     * sets no DISPLAY. False with a reason when Xvfb is missing or hangs.
     */
    bool startServer(const QByteArray& authorityFile);
    /** ":N" once started. */
    const QString& display() const { return m_display; }
    /** Why there is no session, empty when there is one. */
    const QString& missing() const { return m_missing; }

    /** The session of this process (see the test main); its display is empty when it has none. */
    static XSession* current();
    static void setCurrent(XSession* session);

private:
    enum class Reset
    {
        WhenLastClientLeaves,
        Never
    };
    bool startXvfb(const QByteArray& authorityFile, Reset reset);
    bool startSession();
    bool fail(const QString& why);
    void stop();

    pid_t m_server = -1;
    pid_t m_manager = -1;
    QString m_display;
    QString m_missing;
};
