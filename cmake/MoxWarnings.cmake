# Strict warnings and Qt hygiene for our own targets only.
# The ci preset turns warnings into errors, so the build stays free of them; a developer's own
# build only warns, so a new compiler's new warning does not stop work in progress.
option(MOX_WARNINGS_AS_ERRORS "Treat compiler warnings in our own code as errors" OFF)

function(mox_target_defaults target)
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wsuggest-override
    -Wno-missing-field-initializers)
  if(MOX_WARNINGS_AS_ERRORS)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
  target_compile_definitions(${target} PRIVATE
    QT_NO_KEYWORDS
    QT_NO_CONTEXTLESS_CONNECT
    QT_USE_QSTRINGBUILDER
    QT_DISABLE_DEPRECATED_UP_TO=0x060400)
endfunction()

# Shipped code spells out how a literal becomes text; tests keep plain literals in their case tables.
function(mox_product_defaults target)
  mox_target_defaults(${target})
  target_compile_definitions(${target} PRIVATE QT_NO_CAST_FROM_ASCII)
endfunction()

# The program's allocator: jemalloc (libjemalloc2). The export's workers make and drop strings by the
# million, where the C library's arenas spent a tenth of the run (and grew a page per mprotect); a
# start takes no longer with it. Not in a sanitizer build, which brings its own.
if(NOT CMAKE_CXX_FLAGS MATCHES "-fsanitize")
  find_library(MOX_MALLOC NAMES jemalloc libjemalloc.so.2)
  if(NOT MOX_MALLOC)
    message(FATAL_ERROR "libjemalloc is missing: scripts/install-deps installs it")
  endif()
endif()
function(mox_program_allocator target)
  if(MOX_MALLOC)
    # Kept however the linker is set: nothing names it but malloc and new, which the C library has too.
    target_link_options(${target} PRIVATE "LINKER:--no-as-needed")
    target_link_libraries(${target} PRIVATE ${MOX_MALLOC})
  endif()
endfunction()
