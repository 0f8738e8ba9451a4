#pragma once

#include <QString>

/**
 * The program with its windows, from the QApplication to the end of its event loop; the exit code.
 * Lives in the program's window module, which main() loads by this name.
 */
extern "C" int moxdeskWindowsMain(int* argc, char** argv, const QString* commandLine);

/** The name main() looks the entry up by. */
inline constexpr const char* kWindowsMainSymbol = "moxdeskWindowsMain";
