# Install layout and packages.
#
#   <prefix>/lib/cfx-statistics/   CFX_Moments and CFX_Spread (.so, or .dll on Windows)
#   <prefix>/bin/                  cfx-run, the stand-in runner (Linux only)
#   <prefix>/share/man/man1/       cfx-run.1.gz, its manual page
#   <prefix>/share/cfx-statistics/examples/
#                                  the examples for the runner
#   <prefix>/share/doc/cfx-statistics/
#                                  README.md, LICENSE, and examples, a link to the above
#
# The examples are data that the installation check needs, so they live outside the doc
# folder, which minimal systems leave out (dpkg's path-exclude, rpm's --excludedocs).
#
# The plug-ins sit in a folder of their own because nothing links against them: the
# server loads each one by its full path, which is what the administrator registers.
# No linker search path holds that folder, so the packages run no ldconfig: they
# have no maintainer scripts at all.
#
# CPack makes a .tar.gz, a Debian package and, where rpmbuild is found, an RPM on
# Linux (a .zip on Windows), all with the files above. Each package states the
# licence its own way: the tarball and the .zip carry LICENSE; the Debian package
# carries the machine-readable copyright file and the changelog in its doc folder
# instead (the licence text is the system's /usr/share/common-licenses/Apache-2.0);
# the RPM carries LICENSE under /usr/share/licenses/cfx-statistics/ and the changelog
# in its header. Their dependencies are the libraries the installed files link:
# the C++ runtime for the plug-ins, SQLite for the runner.
include(GNUInstallDirs)

set(CFX_PACKAGE_NAME cfx-statistics)
set(CFX_INSTALL_PLUGINDIR lib/${CFX_PACKAGE_NAME} CACHE PATH "Folder of the plug-ins, relative to the prefix")
set(CFX_INSTALL_DOCDIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/${CFX_PACKAGE_NAME} CACHE PATH
    "Folder of the README, relative to the prefix")
set(CFX_INSTALL_DATADIR ${CMAKE_INSTALL_DATAROOTDIR}/${CFX_PACKAGE_NAME} CACHE PATH
    "Folder of the examples, relative to the prefix")
set(CFX_PACKAGE_MAINTAINER "CFX statistics maintainers <cfx-statistics@example.invalid>" CACHE STRING
    "Maintainer field of the Debian package: set it to the team that ships the package")
set(CFX_PACKAGE_HOMEPAGE "https://cfx-statistics.example.invalid/" CACHE STRING
    "Home page named in the packages: set it to the page of the team that ships them")

# Plug-ins are loaded, never linked or run: no execute bit (shared objects are 0644).
install(TARGETS CFX_Moments CFX_Spread
  LIBRARY DESTINATION ${CFX_INSTALL_PLUGINDIR}
    PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ
  RUNTIME DESTINATION ${CFX_INSTALL_PLUGINDIR})
set(cfx_installed_elf ${CFX_INSTALL_PLUGINDIR}/CFX_Moments.so ${CFX_INSTALL_PLUGINDIR}/CFX_Spread.so)

if(TARGET cfx-run)
  install(TARGETS cfx-run RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  list(APPEND cfx_installed_elf ${CMAKE_INSTALL_BINDIR}/cfx-run)
  install(DIRECTORY ${CMAKE_SOURCE_DIR}/examples/ DESTINATION ${CFX_INSTALL_DATADIR}/examples)
endif()

install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION ${CFX_INSTALL_DOCDIR})
if(TARGET cfx-run AND NOT WIN32)
  # The doc folder's examples: a relative link, which holds wherever the tree is unpacked.
  file(RELATIVE_PATH examples_link /${CFX_INSTALL_DOCDIR} /${CFX_INSTALL_DATADIR}/examples)
  install(CODE "
    set(link \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CFX_INSTALL_DOCDIR}/examples\")
    file(REMOVE_RECURSE \"\${link}\")
    file(CREATE_LINK ${examples_link} \"\${link}\" SYMBOLIC)
    list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${link}\")")
endif()
install(FILES ${CMAKE_SOURCE_DIR}/LICENSE DESTINATION ${CFX_INSTALL_DOCDIR} COMPONENT license)

if(NOT WIN32)
  # Manual pages and the Debian changelog are installed compressed, as Debian's tools
  # do it: gzip -9, without the file's name and time, so that a rebuild is identical.
  find_program(CFX_GZIP gzip REQUIRED)
  function(cfx_gzip source output)
    add_custom_command(OUTPUT ${output}
      COMMAND ${CFX_GZIP} -9nc ${source} > ${output}
      DEPENDS ${source} VERBATIM)
  endfunction()
  set(packaging_dir ${CMAKE_BINARY_DIR}/packaging)
  file(MAKE_DIRECTORY ${packaging_dir})
  cfx_gzip(${CMAKE_SOURCE_DIR}/packaging/debian/changelog ${packaging_dir}/changelog.gz)
  set(compressed ${packaging_dir}/changelog.gz)
  if(TARGET cfx-run)
    cfx_gzip(${CMAKE_SOURCE_DIR}/standin/cfx-run.1 ${packaging_dir}/cfx-run.1.gz)
    list(APPEND compressed ${packaging_dir}/cfx-run.1.gz)
    install(FILES ${packaging_dir}/cfx-run.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  endif()
  add_custom_target(cfx_compressed_docs ALL DEPENDS ${compressed})

  # Package-only files, left out of a plain "cmake --install".
  install(FILES ${CMAKE_SOURCE_DIR}/packaging/debian/copyright ${packaging_dir}/changelog.gz
    DESTINATION ${CFX_INSTALL_DOCDIR} COMPONENT deb EXCLUDE_FROM_ALL)
  install(FILES ${CMAKE_SOURCE_DIR}/LICENSE
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/licenses/${CFX_PACKAGE_NAME} COMPONENT rpm EXCLUDE_FROM_ALL)

  # A stripped binary (cmake --install --strip, and every package) also loses the
  # compilers' .comment notes, which nothing reads. Named sections such as the
  # plug-ins' .cfx_version record stay.
  string(REPLACE ";" " " elf_files "${cfx_installed_elf}")
  install(CODE "
    if(CMAKE_INSTALL_DO_STRIP)
      foreach(file ${elf_files})
        execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment
          \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/\${file}\" COMMAND_ERROR_IS_FATAL ANY)
      endforeach()
    endif()")
endif()

set(CPACK_PACKAGE_NAME ${CFX_PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "CFX statistics maintainers")
set(CPACK_PACKAGE_CONTACT ${CFX_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_HOMEPAGE_URL ${CFX_PACKAGE_HOMEPAGE})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "column statistics tags CFX_Moments and CFX_Spread (tag plug-ins)")
# Debian wraps nothing itself: the extended description is kept under 80 columns.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "Two native tag plug-ins for the server's CFX interface. CFX_Moments sets the\n"
  "count, sum, mean, population variance and population standard deviation of\n"
  "the non-empty cells of one query column; CFX_Spread sets their population\n"
  "standard deviation.\n"
  "\n"
  "Also contains cfx-run, a stand-in server that runs either plug-in on a CSV\n"
  "file or an SQLite query, to check an installation before the server uses it.\n"
  "\n"
  "Licensed under the Apache License 2.0.")
set(CPACK_PACKAGE_CHECKSUM SHA256)
set(CPACK_STRIP_FILES ON)

if(WIN32)
  set(CPACK_GENERATOR ZIP)
else()
  set(CPACK_GENERATOR TGZ DEB)
  find_program(CFX_RPMBUILD rpmbuild)
  if(CFX_RPMBUILD)
    list(APPEND CPACK_GENERATOR RPM)
  endif()
endif()

# One package of each kind. The tarball and the .zip hold what a plain install
# installs; the Debian package and the RPM the common files (the Unspecified
# component) and their own kind's (see the project configuration file below).
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_RPM_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# CPack's own dpkg-shlibdeps step would also add ldconfig scripts for any shared
# object under /usr/lib, whether or not a linker search path holds it; the project
# configuration file runs dpkg-shlibdeps on the same binaries instead.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)

set(CPACK_RPM_FILE_NAME RPM-DEFAULT)
set(CPACK_RPM_PACKAGE_RELEASE 1)
set(CPACK_RPM_PACKAGE_LICENSE Apache-2.0)
set(CPACK_RPM_PACKAGE_GROUP "Applications/Internet")
set(CPACK_RPM_PACKAGE_SUMMARY "Column statistics tags CFX_Moments and CFX_Spread (tag plug-ins)")
set(CPACK_PACKAGE_RELOCATABLE OFF)
# The Packager tag names who built the package; no /usr/lib/.build-id links, so the
# RPM holds the same files as the Debian package.
string(CONCAT CPACK_RPM_SPEC_MORE_DEFINE
  "%define packager ${CFX_PACKAGE_MAINTAINER}\n"
  "%define _build_id_links none")
set(CPACK_RPM_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_RPM_CHANGELOG_FILE ${CMAKE_SOURCE_DIR}/packaging/rpm/changelog)
# Requirements come from rpmbuild's scan of the binaries (sonames and symbol
# versions); the plug-ins provide nothing that anything links against.
set(CPACK_RPM_PACKAGE_AUTOREQ ON)
set(CPACK_RPM_PACKAGE_AUTOPROV OFF)
set(CPACK_RPM_USER_FILELIST "%license /usr/share/licenses/${CFX_PACKAGE_NAME}/LICENSE")
# Folders that the system's own packages own.
list(APPEND CPACK_RPM_EXCLUDE_FROM_AUTO_FILELIST_ADDITION
  /usr/share/man /usr/share/man/man1 /usr/share/licenses)

if(NOT WIN32)
  set(shlibdeps_files)
  foreach(target CFX_Moments CFX_Spread cfx-run)
    if(TARGET ${target})
      list(APPEND shlibdeps_files "$<TARGET_FILE:${target}>")
    endif()
  endforeach()
  set(CFX_SHLIBDEPS_FILES "${shlibdeps_files}")
  set(CFX_SHLIBDEPS_DIR ${packaging_dir}/shlibdeps)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/CPackProjectConfig.cmake.in
    ${packaging_dir}/CPackProjectConfig.cmake.in @ONLY)
  file(GENERATE OUTPUT ${packaging_dir}/CPackProjectConfig.cmake
    INPUT ${packaging_dir}/CPackProjectConfig.cmake.in)
  set(CPACK_PROJECT_CONFIG_FILE ${packaging_dir}/CPackProjectConfig.cmake)
endif()

include(CPack)
