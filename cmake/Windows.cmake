# Windows specifics of the two plug-ins, kept apart from their own build files:
# a version resource (file and product version = project version) and a
# module-definition file that makes ProcessTagRequest the one export.
#
# The entry is extern "C" with the default calling convention for plain functions
# (cdecl on 32-bit x86): the caller removes the argument and the exported name
# carries no decoration, so the .def file names it as it stands.
if(NOT WIN32)
  return()
endif()

enable_language(RC)

set(CFX_PLUGIN_EXPORTS_DEF ${CMAKE_CURRENT_LIST_DIR}/plugin_exports.def)

# Test only: plug-ins and test host on MinGW's shared runtime DLLs, which are copied into
# the one folder that holds them all. On 32-bit x86 MinGW unwinds with DWARF tables that
# each copy of the runtime registers for itself, so an exception thrown by the host's
# copy can pass through the plug-in's frames only when both share one copy. Such a DLL
# needs those runtime DLLs beside the host and shares them by name with every other
# module of the process: it is never shipped.
option(CFX_MINGW_SHARED_RUNTIME "Test only: MinGW plug-ins and tests on the shared runtime DLLs" OFF)
if(CFX_MINGW_SHARED_RUNTIME)
  if(NOT MINGW OR NOT CMAKE_RUNTIME_OUTPUT_DIRECTORY)
    message(FATAL_ERROR "CFX_MINGW_SHARED_RUNTIME needs MinGW and CMAKE_RUNTIME_OUTPUT_DIRECTORY")
  endif()
  foreach(dll libstdc++-6.dll libgcc_s_dw2-1.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
      OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(IS_ABSOLUTE "${path}" AND EXISTS "${path}")
      file(COPY ${path} DESTINATION ${CMAKE_RUNTIME_OUTPUT_DIRECTORY})
    endif()
  endforeach()
endif()

# Adds the version resource and the export list to one plug-in target.
function(cfx_windows_plugin target description)
  set(CFX_RC_NAME ${target})
  set(CFX_RC_DESCRIPTION ${description})
  set(rc ${CMAKE_BINARY_DIR}/windows/${target}_version.rc)
  configure_file(${CMAKE_CURRENT_FUNCTION_LIST_DIR}/version.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc} ${CFX_PLUGIN_EXPORTS_DEF})
  if(MINGW AND NOT CFX_MINGW_SHARED_RUNTIME)
    # A self-contained DLL: libstdc++, libgcc and winpthread are linked in, so the
    # plug-in imports only system DLLs and needs no runtime DLL beside it. Unlike on
    # ELF, a DLL's symbols stay its own: the private runtime cannot bind to or
    # displace another module's copy in the server process.
    target_link_options(${target} PRIVATE -static -static-libgcc -static-libstdc++)
  endif()
endfunction()

cfx_windows_plugin(CFX_Moments "CFX_Moments tag: count, sum, mean, variance and standard deviation of a query column")
cfx_windows_plugin(CFX_Spread "CFX_Spread tag: standard deviation of a query column")
