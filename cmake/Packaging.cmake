# Install layout and packages.
#
#   <prefix>/lib/cfx-statistics/   CFX_Moments and CFX_Spread (.so, or .dll on Windows)
#   <prefix>/bin/                  cfx-run, the stand-in runner (Linux only)
#   <prefix>/share/doc/cfx-statistics/
#                                  README.md, and examples/ for the runner
#
# The plug-ins sit in a folder of their own because nothing links against them: the
# server loads each one by its full path, which is what the administrator registers.
# CPack makes a .tar.gz and a Debian package on Linux (a .zip on Windows); the
# Debian dependencies come from dpkg-shlibdeps, so they are exactly the libraries
# the installed files link: the C++ runtime for the plug-ins, SQLite and libcsv
# for the runner.
include(GNUInstallDirs)

set(CFX_PACKAGE_NAME cfx-statistics)
set(CFX_INSTALL_PLUGINDIR lib/${CFX_PACKAGE_NAME} CACHE PATH "Folder of the plug-ins, relative to the prefix")
set(CFX_INSTALL_DOCDIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/${CFX_PACKAGE_NAME} CACHE PATH
    "Folder of the README and the examples, relative to the prefix")
set(CFX_PACKAGE_MAINTAINER "CFX statistics maintainers <cfx-statistics@example.invalid>" CACHE STRING
    "Maintainer field of the Debian package: set it to the team that ships the package")

# Plug-ins are loaded, never linked or run: no execute bit (shared objects are 0644).
install(TARGETS CFX_Moments CFX_Spread
  LIBRARY DESTINATION ${CFX_INSTALL_PLUGINDIR}
    PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ
  RUNTIME DESTINATION ${CFX_INSTALL_PLUGINDIR})

if(TARGET cfx-run)
  install(TARGETS cfx-run RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(DIRECTORY ${CMAKE_SOURCE_DIR}/examples/ DESTINATION ${CFX_INSTALL_DOCDIR}/examples)
endif()

install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION ${CFX_INSTALL_DOCDIR})

set(CPACK_PACKAGE_NAME ${CFX_PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "CFX statistics maintainers")
set(CPACK_PACKAGE_CONTACT ${CFX_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "column statistics tags CFX_Moments and CFX_Spread (tag plug-ins)")
# Debian wraps nothing itself: the extended description is kept under 80 columns.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "Two native tag plug-ins for the server's CFX interface. CFX_Moments sets the\n"
  "count, sum, mean, population variance and population standard deviation of\n"
  "the non-empty cells of one query column; CFX_Spread sets their population\n"
  "standard deviation.\n"
  "\n"
  "Also contains cfx-run, a stand-in server that runs either plug-in on a CSV\n"
  "file or an SQLite query, to check an installation before the server uses it.")
set(CPACK_PACKAGE_CHECKSUM SHA256)
set(CPACK_STRIP_FILES ON)

if(WIN32)
  set(CPACK_GENERATOR ZIP)
else()
  set(CPACK_GENERATOR TGZ DEB)
endif()

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)
