#pragma once
// What a run handed to the desktop to open: to the associated program, or to the choice of one
// where the machine has no association for the file's type.
#include "platform/ui/scriptedui.h"

#include <QStringList>

/** In the order they were handed over: which of the two a document took depends on the machine. */
inline QStringList openedDocuments(const ScriptedUi& ui)
{
    QStringList out;
    for (const auto& call : ui.calls())
        if (call.kind == ScriptedUi::Kind::OpenDocument || call.kind == ScriptedUi::Kind::OpenWith)
            out << call.text;
    return out;
}
