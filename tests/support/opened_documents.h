#pragma once
// What a run handed to the desktop to open: to the associated program, or to the choice of one
// where the machine has no association for the file's type.
#include "platform/ui/scriptedui.h"

#include <QStringList>

inline QStringList openedDocuments(const ScriptedUi& ui)
{
    QStringList out;
    for (const auto kind : {ScriptedUi::Kind::OpenDocument, ScriptedUi::Kind::OpenWith})
        for (const auto& call : ui.calls(kind))
            out << call.text;
    return out;
}
