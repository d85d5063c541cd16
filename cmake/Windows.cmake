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

# The DLLs in the C++ ABI of the server's compiler (toolchain files windows-x86_64 and
# windows-i686). They link no library but the import libraries of two DLLs of every
# Windows, made here from .def files of the functions they call: from msvcrt.dll memory
# and copying (malloc, free, memcpy, memset, strlen) and the exception machinery that
# throws and unwinds in that ABI, which of the C runtimes Windows itself ships only
# msvcrt.dll exports (the newer one, ucrtbase.dll, leaves it to a redistributable DLL);
# from kernel32.dll what seeds the stack guard at load (cmake/windows/abi_support.cpp,
# which also holds the entry point). No static constructor runs.
if(CFX_WINDOWS_SERVER_ABI)
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    # 32-bit: the names carry the C decoration, and the stdcall ones their @n.
    set(cfx_dlltool_machine i386)
    set(cfx_def_suffix x86)
  else()
    set(cfx_dlltool_machine i386:x86-64)
    set(cfx_def_suffix x64)
  endif()
  set(CFX_RUNTIME_IMPORT_LIBRARIES)
  foreach(dll msvcrt kernel32)
    set(def ${CMAKE_CURRENT_LIST_DIR}/windows/${dll}-${cfx_def_suffix}.def)
    set(library ${CMAKE_BINARY_DIR}/windows/${dll}.lib)
    # -k: the 32-bit import names lose the @n of a stdcall name, as the DLLs export them.
    add_custom_command(OUTPUT ${library}
      COMMAND ${CFX_DLLTOOL} -m ${cfx_dlltool_machine} -k -d ${def} -l ${library}
      DEPENDS ${def} VERBATIM)
    list(APPEND CFX_RUNTIME_IMPORT_LIBRARIES ${library})
  endforeach()
  add_custom_target(cfx_runtime_import_library DEPENDS ${CFX_RUNTIME_IMPORT_LIBRARIES})
  set(CFX_ABI_SUPPORT_SOURCE ${CMAKE_CURRENT_LIST_DIR}/windows/abi_support.cpp)
endif()

# cfx_windows_server_abi_dll(<target>): links a DLL of that ABI as described above, with
# address-space layout randomisation, data execution prevention and, on 64-bit, addresses
# above 4 GiB; on 32-bit the table of the exception handlers that may run (SafeSEH).
function(cfx_windows_server_abi_dll target)
  add_dependencies(${target} cfx_runtime_import_library)
  target_link_libraries(${target} PRIVATE ${CFX_RUNTIME_IMPORT_LIBRARIES})
  target_link_options(${target} PRIVATE /NODEFAULTLIB /ENTRY:CfxDllEntry /MANIFEST:NO
    /DYNAMICBASE /NXCOMPAT /OPT:REF /OPT:ICF)
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    target_link_options(${target} PRIVATE /SAFESEH)
  else()
    target_link_options(${target} PRIVATE /HIGHENTROPYVA)
  endif()
endfunction()

# Adds the version resource and the export list to one plug-in target.
function(cfx_windows_plugin target description)
  set(CFX_RC_NAME ${target})
  set(CFX_RC_DESCRIPTION ${description})
  set(rc ${CMAKE_BINARY_DIR}/windows/${target}_version.rc)
  configure_file(${CMAKE_CURRENT_FUNCTION_LIST_DIR}/version.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc} ${CFX_PLUGIN_EXPORTS_DEF})
  if(CFX_WINDOWS_SERVER_ABI)
    target_sources(${target} PRIVATE ${CFX_ABI_SUPPORT_SOURCE})
    cfx_windows_server_abi_dll(${target})
  endif()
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
