# SPDX-License-Identifier: MIT
# How a deliverable is built: hidden symbols with one export macro (KIT_API, common/export.h),
# no C++ run time (no exceptions, no RTTI, libgcc linked in statically, linked by the C driver
# so that libstdc++ is never named), and the contract checks that prove it on the built file.

set(KIT_CHECK ${CMAKE_CURRENT_LIST_DIR}/check-deliverable.sh)
# C++ without its run time: nothing that needs libstdc++ or an unwinder at run time.
set(KIT_NO_CXX_RUNTIME
  "$<$<COMPILE_LANGUAGE:CXX>:-fno-exceptions;-fno-rtti;-fno-threadsafe-statics;-fno-asynchronous-unwind-tables>")
# What ships is also checked for names that hide others and for conversions that may change a
# value: on the 32-bit board size_t is as narrow as int.
set(KIT_DELIVERABLE_WARNINGS -Wshadow -Wconversion)

function(_kit_harden target)
  target_compile_options(${target} PRIVATE ${KIT_NO_CXX_RUNTIME} ${KIT_DELIVERABLE_WARNINGS})
  target_link_options(${target} PRIVATE -static-libgcc -Wl,--as-needed)
  set_target_properties(${target} PROPERTIES LINKER_LANGUAGE C)
  kit_harden(${target})
endfunction()

# kit_include_folders(<target> <PRIVATE|PUBLIC|INTERFACE> <folder>...)
# The borders of docs/hacking.md's table, enforced by the compiler: the target sees the kit's
# private headers, named from the source root ("common/export.h"), of the folders given and of
# no other. Each folder (or single header, such as boards/dimensions.h) is linked into an
# include root of the target's own in the build tree, and that root is all it gets; an include
# from any other folder fails to compile (the test borders.compiler proves it for every target
# it names). What a target hands on to whoever links it (PUBLIC, INTERFACE) has a root of its
# own, so its private folders stay its own. A host, in this tree too, gets only public headers.
# The roots are made anew at each configuration, so that a folder granted whole before and in
# parts now, or no more, leaves no link behind (the links go, not what they point to).
file(REMOVE_RECURSE ${PROJECT_BINARY_DIR}/include-borders)
function(kit_include_folders target scope)
  set(root ${PROJECT_BINARY_DIR}/include-borders/${target})
  if(NOT scope STREQUAL "PRIVATE")
    set(root ${root}.interface)
  endif()
  foreach(folder IN LISTS ARGN)
    if(NOT EXISTS ${PROJECT_SOURCE_DIR}/${folder})
      message(FATAL_ERROR "kit_include_folders(${target}): no ${folder} in the source tree")
    endif()
    get_filename_component(parent ${root}/${folder} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder} ${root}/${folder} SYMBOLIC)
  endforeach()
  target_include_directories(${target} ${scope} $<BUILD_INTERFACE:${root}>)
endfunction()

# kit_add_library(<name> SOURCES ... HEADERS ... EXPORTS <file> [DESCRIPTION <text>] [LINK ...]
#                 [GROUP <group>])
# HEADERS names the public headers, which live in <folder>/include/boardkit/<folder>/ and which
# hosts include as <boardkit/<folder>/<header>>; every other header of the kit is private to it.
# <name>_headers gives them to a program that loads the library with dlopen instead of linking it.
# EXPORTS names a file with one exported symbol per line: exactly what the library promises.
# LINK names internal libraries (such as command_steps) linked in statically; they are part of
# the build only, never of the installed package.
# GROUP puts the library among alternatives that export the same names: a host links at most
# one library of a group (the installed package refuses a link of two).
function(kit_add_library name)
  cmake_parse_arguments(ARG "" "EXPORTS;DESCRIPTION;GROUP" "SOURCES;HEADERS;LINK" ${ARGN})
  _kit_record_library(${name} "${ARG_GROUP}")
  add_library(${name} SHARED ${ARG_SOURCES})
  _kit_harden(${name})
  # A library sees its own folder and common/; its generated profile comes with
  # kit_factory_profile_<board> or kit_panel_profile_<board>.
  file(RELATIVE_PATH own_folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  kit_include_folders(${name} PRIVATE ${own_folder} common)
  add_library(${name}_headers INTERFACE)
  target_include_directories(${name}_headers INTERFACE ${CMAKE_CURRENT_SOURCE_DIR}/include)
  target_link_libraries(${name} PUBLIC $<BUILD_INTERFACE:${name}_headers>)
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  list(TRANSFORM ARG_HEADERS PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/include/boardkit/${folder}/)
  foreach(internal IN LISTS ARG_LINK)
    target_link_libraries(${name} PRIVATE $<BUILD_INTERFACE:${internal}>)
  endforeach()
  if(NOT KIT_SANITIZER)
    target_link_options(${name} PRIVATE -Wl,-z,defs)
  endif()
  # The library's calls to its own functions are bound inside it, so a host (or another board
  # library) that defines a function of the same name cannot change what the library does.
  # Only functions: exported variables stay interposable, so a host linked directly against the
  # library, which gets its own copy of each variable it uses, shares that copy with the library.
  target_link_options(${name} PRIVATE -Wl,-Bsymbolic-functions)
  # The exports list also gives the Debian package its symbols file.
  set_target_properties(${name} PROPERTIES
    VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR}
    KIT_EXPORTS ${CMAKE_CURRENT_SOURCE_DIR}/${ARG_EXPORTS})
  kit_install_library(${name} "${ARG_HEADERS}" "${ARG_DESCRIPTION}")
  _kit_contract_tests(${name} "${ARG_HEADERS}")
  if(KIT_TESTS)
    add_test(NAME contract.exports.${name}
      COMMAND ${KIT_CHECK} exports ${CMAKE_NM} $<TARGET_FILE:${name}>
              ${CMAKE_CURRENT_SOURCE_DIR}/${ARG_EXPORTS} "${KIT_SANITIZER}")
    add_test(NAME contract.bound.${name}
      COMMAND ${KIT_CHECK} bound ${CMAKE_READELF} $<TARGET_FILE:${name}>)
  endif()
endfunction()

# The build's list of libraries, in the order they are declared, is what the package, its tests,
# kitctl's library folders and the demonstration are made from. Whoever reads it makes something
# from it at once, so a library declared after the first reading would be left out of that:
# such a declaration stops the configuration instead.
function(_kit_record_library name group)
  get_property(read_in GLOBAL PROPERTY KIT_LIBRARIES_READ_IN)
  if(read_in)
    message(FATAL_ERROR "library ${name} is declared after ${read_in} read the build's list of "
      "libraries: declare it in a folder added before that one")
  endif()
  set_property(GLOBAL APPEND PROPERTY KIT_LIBRARIES ${name})
  if(group)
    set_property(GLOBAL APPEND PROPERTY KIT_LIBRARY_GROUPS ${group})
    set_property(GLOBAL APPEND PROPERTY KIT_LIBRARY_GROUP_${group} ${name})
  endif()
endfunction()

# kit_libraries(<var>): the build's libraries in the order they are declared.
function(kit_libraries var)
  _kit_note_libraries_read()
  get_property(libraries GLOBAL PROPERTY KIT_LIBRARIES)
  set(${var} ${libraries} PARENT_SCOPE)
endfunction()

# kit_library_groups(<var>): the groups in the order they first appear, each as one word, its
# name, "=" and its members joined by commas (pwm_levels=tarnel,tarnel_factory,...), as the
# package and its tests take them.
function(kit_library_groups var)
  _kit_note_libraries_read()
  get_property(names GLOBAL PROPERTY KIT_LIBRARY_GROUPS)
  list(REMOVE_DUPLICATES names)
  set(groups)
  foreach(group IN LISTS names)
    get_property(members GLOBAL PROPERTY KIT_LIBRARY_GROUP_${group})
    list(JOIN members "," members)
    list(APPEND groups ${group}=${members})
  endforeach()
  set(${var} ${groups} PARENT_SCOPE)
endfunction()

function(_kit_note_libraries_read)
  get_property(read_in GLOBAL PROPERTY KIT_LIBRARIES_READ_IN)
  if(NOT read_in)
    file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_LIST_FILE})
    set_property(GLOBAL PROPERTY KIT_LIBRARIES_READ_IN ${folder})
  endif()
endfunction()

# kit_add_program(<name> SOURCES ...): a program that sees its own folder (kit_include_folders);
# cli/ comes with kit_tool_diagnostics, for a program that links it.
function(kit_add_program name)
  cmake_parse_arguments(ARG "" "" "SOURCES" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  _kit_harden(${name})
  file(RELATIVE_PATH own_folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  kit_include_folders(${name} PRIVATE ${own_folder})
  kit_install_program(${name})
  _kit_contract_tests(${name} "")
endfunction()

function(_kit_contract_tests name headers)
  if(NOT KIT_TESTS)
    return()
  endif()
  add_test(NAME contract.needed.${name}
    COMMAND ${KIT_CHECK} needed ${CMAKE_READELF} $<TARGET_FILE:${name}> "${KIT_SANITIZER}")
  # The sanitizer builds are unoptimised debug builds, where fortification cannot work.
  if(NOT KIT_SANITIZER)
    get_target_property(type ${name} TYPE)
    set(kind library)
    if(type STREQUAL "EXECUTABLE")
      set(kind program)
    endif()
    add_test(NAME contract.hardening.${name}
      COMMAND ${KIT_CHECK} hardening ${CMAKE_READELF} $<TARGET_FILE:${name}> ${kind})
  endif()
  if(CMAKE_CROSSCOMPILING)
    add_test(NAME contract.arch.${name}
      COMMAND ${KIT_CHECK} arch ${CMAKE_READELF} $<TARGET_FILE:${name}> ARM ELF32)
  else()
    add_test(NAME contract.arch.${name}
      COMMAND ${KIT_CHECK} arch ${CMAKE_READELF} $<TARGET_FILE:${name}> X86-64 ELF64)
  endif()
  # Each public header with nothing but its own include folder, as a host sees it installed.
  foreach(header IN LISTS headers)
    get_filename_component(stem ${header} NAME_WE)
    add_test(NAME contract.header.${name}.${stem}
      COMMAND ${KIT_CHECK} header ${CMAKE_C_COMPILER} ${CMAKE_CXX_COMPILER}
              ${header} ${CMAKE_CURRENT_SOURCE_DIR}/include)
  endforeach()
endfunction()

# kit_add_internal_library(<name> SOURCES ...): code several deliverables link in statically,
# built under the same rules as the deliverables themselves.
function(kit_add_internal_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${KIT_NO_CXX_RUNTIME} ${KIT_DELIVERABLE_WARNINGS})
  kit_harden(${name})
  file(RELATIVE_PATH own_folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  kit_include_folders(${name} PUBLIC ${own_folder})
endfunction()

# kit_add_cxx_tool(<name> SOURCES ...): a shipped program written in full
# C++ (exceptions and the standard library), hardened like the deliverables, with its C++ run
# time linked in so that the board needs nothing but the C library for it either. It sees its
# own folder (kit_include_folders); cli/ comes with kit_tool_diagnostics, as for a program.
function(kit_add_cxx_tool name)
  cmake_parse_arguments(ARG "" "" "SOURCES" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  kit_harden(${name})
  target_link_options(${name} PRIVATE -static-libstdc++ -static-libgcc -Wl,--as-needed)
  file(RELATIVE_PATH own_folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  kit_include_folders(${name} PRIVATE ${own_folder})
  kit_install_program(${name})
  _kit_contract_tests(${name} "")
endfunction()
