#include "platform/excel/xlscodec.h"
#include "platform/mime/mimecodec.h"

// Linked whole into every program but moxdesk itself (the tests, the demo builder, the benchmarks): the
// codecs are handed over before main, so those programs load no module.
namespace {
[[maybe_unused]] const bool g_linked = [] {
    MimeCodec::link(GMimeCodecCalls());
    XlsCodec::link(GsfXlsCodecCalls());
    return true;
}();
} // namespace
