#pragma once

#include <QString>

#include <expected>

/**
 * @brief The program's own modules: its windows and the codecs of the C libraries it loads only on use.
 *
 * A module lies beside the program (the build), else in the program's library folder (installed). It takes
 * the program's logic from the program itself, which exports all of it, so both share one copy of every
 * object. It is loaded at most once and stays loaded to the end.
 */
namespace ProgramModule {

/** Where the module of that file name is looked for (beside the program, else installed). */
QString path(const QString& fileName);

/**
 * The entry symbol of the module, loaded on this call if it was not yet; the German reason when the
 * module is missing, does not fit the program or lacks the entry.
 */
std::expected<void*, QString> entry(const QString& fileName, const char* symbol);

/**
 * The table of calls a codec module hands out: its entry (const void* entry(int version)) answers only
 * the version it was built with, so a module left from another build is refused, never called.
 */
std::expected<const void*, QString> table(const QString& fileName, const char* symbol, int version);

} // namespace ProgramModule
