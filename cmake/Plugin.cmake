# cfx_add_plugin(<name> SOURCES <files...>)
#
# One tag plug-in: a loadable module named exactly <name> (CFX_Moments.so on Linux,
# CFX_Moments.dll on Windows, no "lib" prefix) built from its sources and the tag core.
# It exports ProcessTagRequest and nothing else: hidden visibility for all code, and on
# GNU-style ELF linkers a version script that makes every other symbol local. The
# project version is recorded in the library (see cmake/plugin_version.cpp.in).
#
# The C++ runtime stays a shared library: a plug-in with its own static copy of the
# runtime and its unwinder could not catch the exceptions the server throws.
include_guard(GLOBAL)

function(cfx_add_plugin name)
  cmake_parse_arguments(ARG "" "" "SOURCES" ${ARGN})
  set(CFX_PLUGIN_NAME ${name})
  set(version_source ${CMAKE_CURRENT_BINARY_DIR}/${name}_version.cpp)
  configure_file(${CMAKE_CURRENT_FUNCTION_LIST_DIR}/plugin_version.cpp.in ${version_source} @ONLY)

  add_library(${name} MODULE ${ARG_SOURCES} ${version_source})
  target_link_libraries(${name} PRIVATE cfx_core)
  set_target_properties(${name} PROPERTIES
    PREFIX ""
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)

  if(CMAKE_EXECUTABLE_FORMAT STREQUAL "ELF" AND NOT APPLE)
    set(map ${PROJECT_SOURCE_DIR}/core/plugin_exports.map)
    target_link_options(${name} PRIVATE "LINKER:--version-script=${map}")
    set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS ${map})
    if(NOT CFX_SANITIZE)
      # Every symbol must resolve inside the plug-in or its shared runtime; the server
      # provides none. (Sanitizer runtimes are left to the executable.)
      target_link_options(${name} PRIVATE "LINKER:--no-undefined")
    endif()
  endif()
endfunction()
