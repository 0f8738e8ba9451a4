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

/**
 * A codec the program loads from its module on first use: Calls is the table, with the module's file
 * (kFile), its entry (kSymbol) and the version both are built for (kVersion). A program that links the
 * codec in hands its table over before main instead (codecslinked.cpp).
 */
template <typename Calls>
struct CodecModule
{
    /** The codec, loaded on the first call; the reason when its module cannot be loaded. */
    static std::expected<const Calls*, QString> calls()
    {
        // Once for the process, also when threads ask at once; a module that fails stays failed.
        static const std::expected<const Calls*, QString> loaded = []() -> std::expected<const Calls*, QString> {
            if (linked)
                return linked;
            const auto table = ProgramModule::table(QString::fromLatin1(Calls::kFile), Calls::kSymbol, Calls::kVersion);
            if (!table)
                return std::unexpected(table.error());
            return static_cast<const Calls*>(*table);
        }();
        return loaded;
    }

    static void link(const Calls* table) { linked = table; }

private:
    // Set before main by a program that links the codec in, read only after.
    static inline const Calls* linked = nullptr;
};
