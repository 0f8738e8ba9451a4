#pragma once

#include <cstddef>

// The named character references of HTML5 (generated: scripts/gen-html-entities).
namespace HtmlEntities {

struct Entry
{
    const char* name; ///< with its ';', or one of the old names HTML5 also reads without
    char32_t first;
    char32_t second; ///< 0 when the name stands for one character
};

/** Sorted by name, byte by byte. */
extern const Entry kTable[];
extern const std::size_t kCount;

} // namespace HtmlEntities
