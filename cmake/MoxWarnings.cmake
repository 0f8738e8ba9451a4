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
