#pragma once
// The mail the recipient benches store and import: one message with many recipients.

#include "platform/mime/mimebridge.h"

#include <QDateTime>

namespace benchrecipients {

/**
 * n recipients; with encodedNames every other one has a name outside ASCII, so the header holds
 * encoded words too.
 */
inline MimeMessage manyRecipients(int n, bool encodedNames)
{
    MimeMessage m;
    m.subject = QStringLiteral("Rundschreiben");
    m.from = {QStringLiteral("Zentrale"), QStringLiteral("zentrale@example.org")};
    m.date = QDateTime(QDate(2026, 7, 15), QTime(9, 30, 5));
    m.messageId = QStringLiteral("rundschreiben@example.org");
    m.text = QStringLiteral("Text");
    m.to.reserve(n);
    for (int i = 0; i < n; ++i)
        m.to.append(
            {encodedNames && i % 2 ? QStringLiteral("Jürgen Müller %1").arg(i) : QStringLiteral("Empfaenger %1").arg(i),
             QStringLiteral("empfaenger%1@example.org").arg(i)});
    return m;
}

} // namespace benchrecipients
