#pragma once
// Renders a page in headless Chromium, own profile, generous time; nullopt when Chromium is missing.
#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <QUrl>

#include <optional>

/** The DOM after the page's scripts ran; empty when Chromium gave none in time. */
inline std::optional<QString> dumpDom(const QString& file)
{
    const QString chromium = QStringLiteral("/usr/bin/chromium");
    if (!QFileInfo(chromium).isExecutable())
        return std::nullopt;
    QTemporaryDir profile;
    QProcess proc;
    proc.setProcessChannelMode(QProcess::SeparateChannels);
    proc.start(chromium,
               {QStringLiteral("--headless"), QStringLiteral("--no-sandbox"), QStringLiteral("--disable-gpu"),
                QStringLiteral("--disable-quic"), QStringLiteral("--no-first-run"),
                QStringLiteral("--disable-background-networking"), QStringLiteral("--disable-component-update"),
                QStringLiteral("--disable-sync"), QStringLiteral("--user-data-dir=") + profile.path(),
                QStringLiteral("--dump-dom"), QUrl::fromLocalFile(file).toString()});
    if (!proc.waitForFinished(60000)) {
        proc.kill();
        proc.waitForFinished(5000);
        return QString();
    }
    return QString::fromUtf8(proc.readAllStandardOutput());
}
