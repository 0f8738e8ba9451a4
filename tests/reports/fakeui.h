/*
 * Stands in for the user interface in tests: message boxes are answered from a prepared list and
 * logged, while the other requests behave as if the user had declined.
 */
#pragma once

#include "platform/ui/uiport.h"

#include <QList>

/** Answers message boxes from a script and records what was asked. */
class FakeUi : public UiPort
{
public:
    struct Box
    {
        QString text;
        int style;
        QString title;
    };

    /* Used up from the front, one answer for each box; once the list is empty a box returns
       Cancel. */
    QList<int> answers;
    QList<Box> boxes;

    int msgBox(const QString& text, int style, const QString& title) override
    {
        /* Logged before the answer is chosen, so unscripted boxes are recorded too. */
        boxes.append({text, style, title});
        return answers.isEmpty() ? int(VbMsg::Cancel) : answers.takeFirst();
    }
    std::optional<QString> inputBox(const QString&, const QString&, const QString&) override { return std::nullopt; }
    std::optional<QString> saveFileName(const QString&, const QString&, const QString&) override
    {
        return std::nullopt;
    }
    std::optional<QString> openFileName(const QString&, const QString&, const QString&) override
    {
        return std::nullopt;
    }
    QString browseForFolder(const QString&, const QString&) override { return {}; }
    bool openDocument(const QString&) override { return false; }
    void openWith(const QString&) override {}
};
