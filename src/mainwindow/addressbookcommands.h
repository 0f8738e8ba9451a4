#pragma once

class CommandRouter;
class FrmMain;

/**
 * Connects the address-book commands (export, import and their toolbar buttons), the user list
 * and the quick access to users' archives (tbrUserHome, F12).
 */
void ConnectAddressBookCommands(CommandRouter& router, FrmMain& main);
