#include "platform/mime/mimecodec.h"

#include "platform/core/programmodule.h"

using namespace Qt::StringLiterals;

namespace {

// Set before main by a program that links the codec in, read only after.
const MimeCodecCalls* g_linked = nullptr;

std::expected<const MimeCodecCalls*, QString> load()
{
    if (g_linked)
        return g_linked;
    const auto table = ProgramModule::table(u"moxdesk-mime.so"_s, kMimeCodecSymbol, kMimeCodecVersion);
    if (!table)
        return std::unexpected(table.error());
    return static_cast<const MimeCodecCalls*>(*table);
}

} // namespace

namespace MimeCodec {

std::expected<const MimeCodecCalls*, QString> calls()
{
    // Once for the process, also when threads ask at once; a module that fails stays failed.
    static const std::expected<const MimeCodecCalls*, QString> loaded = load();
    return loaded;
}

void link(const MimeCodecCalls* linked) { g_linked = linked; }

} // namespace MimeCodec
