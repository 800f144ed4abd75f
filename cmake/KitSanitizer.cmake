# SPDX-License-Identifier: MIT
# The one place that says what a sanitizer build compiles and links with. The presets only
# name the sanitizer (KIT_SANITIZER); the fuzz targets take their flags from here as well.
set(KIT_SANITIZER "" CACHE STRING "Sanitizer the build runs under (address, thread or empty)")
set_property(CACHE KIT_SANITIZER PROPERTY STRINGS "" address thread)

# Flags a libFuzzer target is built with: the fuzzer's engine plus the memory checks.
set(KIT_FUZZER_FLAGS -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all)

if(KIT_SANITIZER STREQUAL "address")
  # Undefined behaviour is checked beside the addresses; any finding ends the test.
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
elseif(KIT_SANITIZER STREQUAL "thread")
  add_compile_options(-fsanitize=thread)
  add_link_options(-fsanitize=thread)
elseif(KIT_SANITIZER)
  message(FATAL_ERROR "KIT_SANITIZER: '${KIT_SANITIZER}' is not address, thread or empty")
endif()
