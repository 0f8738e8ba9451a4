#pragma once

#include "commands/commandid.h"

#include <array>
#include <functional>

/**
 * @brief Where every menu item, context item, toolbar button, key and mouse route of the main
 * window goes: one procedure per CommandId.
 *
 * Connecting a procedure (after a merge, in the window that owns it):
 * @code
 *   router.connect(CommandId::CopySelection, [this] { CopySelection(); });
 *   router.connect(CommandId::GoToTabByNumber, [this](int n) { GoToTabByNumber(n); });
 * @endcode
 * A later connect replaces the earlier one. A command without a procedure runs the stand-in,
 * which writes "Noch nicht verfügbar" into status panel 1.
 *
 * trigger() does nothing while the main window is busy (AppContext op.Busy): no key, mouse,
 * toolbar or context route acts under a running operation or an open dialog. It also does
 * nothing when the gate refuses the command: the window installs a gate that tests the user's
 * rights for the command and the active pane's selection, so a route that bypasses a hidden
 * menu item still cannot start a command the user may not use.
 */
class CommandRouter
{
public:
    using Procedure = std::function<void(int arg)>;
    using Gate = std::function<bool(CommandId id, int arg)>;
    using Observer = std::function<void(CommandId id, int arg)>;

    CommandRouter();

    void connect(CommandId id, std::function<void()> procedure);
    void connect(CommandId id, Procedure procedure);
    void disconnect(CommandId id);
    bool isConnected(CommandId id) const;

    /** Runs the command; false when it was refused (busy, gate). The stand-in counts as run. */
    bool trigger(CommandId id, int arg = 0);

    /** Rights and selection test applied before every command; none means every command passes. */
    void setGate(Gate gate) { m_gate = std::move(gate); }
    /** What runs for a command without a procedure; the default writes the status text. */
    void setStandIn(std::function<void(CommandId)> standIn) { m_standIn = std::move(standIn); }
    /** Told of every command that passed the busy test and the gate (tests record routes with it). */
    void setObserver(Observer observer) { m_observer = std::move(observer); }

    /** The status text of the stand-in. */
    static QString notAvailableText();

private:
    std::array<Procedure, kCommandCount> m_procedures;
    Gate m_gate;
    std::function<void(CommandId)> m_standIn;
    Observer m_observer;
};
