#pragma once
// An error log for tests: installed while it lives, keeps the entries instead of writing a file.
#include "platform/core/errorlogport.h"

#include <QList>
#include <QString>
#include <QVariant>

class RecordingErrorLog : public ErrorLogPort
{
public:
    struct Entry
    {
        QString subject;
        QVariant code;
        QString text;
        int severity = 0;
    };

    QList<Entry> entries;
    QVariant lastNumber; // what LogErrNumber would hold
    QString lastText;    // what LogErrText would hold

    int count() const { return int(entries.size()); }

    void write(const QVariant& subject, const QVariant& code, const QVariant& text, int severity) override
    {
        entries.append({subject.toString(), code, text.toString(), severity});
    }
    void keepLastFailure(const QVariant& number, const QString& text) override
    {
        lastNumber = number;
        lastText = text;
    }

private:
    ErrorLogScope m_scope{*this};
};
