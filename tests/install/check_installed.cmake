# Checks an installed tree as an administrator would use it: the files are exactly the
# documented ones, and the installed runner runs each installed plug-in on the
# installed example, with its results, its debug line and its error report.
#
#   cmake -D PREFIX=<root of the installed tree> -D SOURCE_DIR=<source tree>
#         [-D INSTALL_FROM=<build tree> [-D CONFIG=<configuration>]]
#         [-D PLUGIN_DIR=lib/cfx-statistics] [-D DOC_DIR=share/doc/cfx-statistics]
#         [-D DATA_DIR=share/cfx-statistics]
#         [-D KIND=install|deb|rpm]
#         [-D "EMULATOR=<program>|<argument>..."]
#         -P tests/install/check_installed.cmake
#
# With INSTALL_FROM the build tree is first installed into PREFIX (emptied before);
# without it PREFIX is a tree that is already there, e.g. an unpacked package.
# KIND names the licence files to expect: LICENSE beside the README for a plain
# install and the tarball (the default), the Debian package's copyright and
# changelog, or the RPM's LICENSE under share/licenses.
cmake_minimum_required(VERSION 3.25)

foreach(required PREFIX SOURCE_DIR)
  if(NOT DEFINED ${required})
    message(FATAL_ERROR "check_installed.cmake needs -D ${required}=...")
  endif()
  get_filename_component(${required} ${${required}} ABSOLUTE)
endforeach()

# The documented layout, unless the build was configured with other folders.
set(plugin_dir lib/cfx-statistics)
set(doc_dir share/doc/cfx-statistics)
set(data_dir share/cfx-statistics)
if(DATA_DIR)
  set(data_dir ${DATA_DIR})
endif()
if(PLUGIN_DIR)
  set(plugin_dir ${PLUGIN_DIR})
endif()
if(DOC_DIR)
  set(doc_dir ${DOC_DIR})
endif()
set(plugin_suffix .so)

if(DEFINED INSTALL_FROM)
  file(REMOVE_RECURSE ${PREFIX})
  set(config_args "")
  if(CONFIG)
    set(config_args --config ${CONFIG})
  endif()
  execute_process(
    COMMAND ${CMAKE_COMMAND} --install ${INSTALL_FROM} --prefix ${PREFIX} ${config_args}
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "cmake --install failed (${result}):\n${output}")
  endif()
endif()

# The layout: nothing missing and nothing else (no static library, header or test).
set(expected
  bin/cfx-run
  ${plugin_dir}/CFX_Moments${plugin_suffix}
  ${plugin_dir}/CFX_Spread${plugin_suffix}
  share/man/man1/cfx-run.1.gz
  ${doc_dir}/README.md)
if(NOT KIND OR KIND STREQUAL "install")
  list(APPEND expected ${doc_dir}/LICENSE)
elseif(KIND STREQUAL "deb")
  list(APPEND expected ${doc_dir}/copyright ${doc_dir}/changelog.gz)
elseif(KIND STREQUAL "rpm")
  list(APPEND expected share/licenses/cfx-statistics/LICENSE)
else()
  message(FATAL_ERROR "KIND is install, deb or rpm, not '${KIND}'")
endif()
file(GLOB_RECURSE examples RELATIVE ${SOURCE_DIR}/examples ${SOURCE_DIR}/examples/*)
foreach(example IN LISTS examples)
  list(APPEND expected ${data_dir}/examples/${example})
endforeach()
# The doc folder's examples are a link to them (listed as a file: links are not followed).
list(APPEND expected ${doc_dir}/examples)
file(GLOB_RECURSE installed RELATIVE ${PREFIX} LIST_DIRECTORIES false ${PREFIX}/*)
list(SORT expected)
list(SORT installed)
if(NOT installed STREQUAL expected)
  list(JOIN expected "\n  " expected_text)
  list(JOIN installed "\n  " installed_text)
  message(FATAL_ERROR "installed files differ\nexpected:\n  ${expected_text}\ninstalled:\n  ${installed_text}")
endif()

# A cross build's runner runs under the emulator, given as its words joined by "|".
string(REPLACE "|" ";" emulator "${EMULATOR}")
set(runner ${emulator} ${PREFIX}/bin/cfx-run)
set(examples_dir ${PREFIX}/${data_dir}/examples)
file(REAL_PATH ${PREFIX}/${doc_dir}/examples linked)
file(REAL_PATH ${examples_dir} real_examples)
if(NOT IS_SYMLINK ${PREFIX}/${doc_dir}/examples OR NOT linked STREQUAL real_examples)
  message(FATAL_ERROR "${doc_dir}/examples is not a link to ${data_dir}/examples")
endif()

# Runs the installed runner with the arguments after EXPECT_STATUS, STDOUT and STDERR
# and fails unless the exit status and both outputs are exactly the expected ones.
function(expect_run name)
  cmake_parse_arguments(ARG "" "EXPECT_STATUS;STDOUT;STDERR" "ARGS" ${ARGN})
  execute_process(
    COMMAND ${runner} ${ARG_ARGS}
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT "${status}" STREQUAL "${ARG_EXPECT_STATUS}" OR NOT "${out}" STREQUAL "${ARG_STDOUT}"
     OR NOT "${err}" STREQUAL "${ARG_STDERR}")
    string(REPLACE ";" " " command "${ARG_ARGS}")
    message(FATAL_ERROR "${name}: cfx-run ${command}\n"
      "status ${status}, expected ${ARG_EXPECT_STATUS}\n"
      "stdout:\n${out}expected stdout:\n${ARG_STDOUT}"
      "stderr:\n${err}expected stderr:\n${ARG_STDERR}")
  endif()
  message(STATUS "${name}: ok")
endfunction()

# The column 10, 20, empty, 30 from the CSV example, with debug output on.
expect_run("CFX_Moments on the CSV example"
  ARGS --csv ${examples_dir}/prices.csv --debug ${PREFIX}/${plugin_dir}/CFX_Moments${plugin_suffix}
       VARIABLE=stats COLUMN=PRICE
  EXPECT_STATUS 0
  STDOUT "debug: Skipping row 3 because value is empty/NULL.
stats.StandardDeviation=8.164965809
stats.Variance=66.66666667
stats.Mean=20.
stats.Sum=60.
stats.Count=3.
"
  STDERR "")

# The same column from the SQLite example (SQL NULL is the empty cell).
expect_run("CFX_Spread on the SQLite example"
  ARGS --sqlite ${examples_dir}/prices.db --sql "SELECT price FROM products ORDER BY id"
       ${PREFIX}/${plugin_dir}/CFX_Spread${plugin_suffix} VARIABLE=sd COLUMN=price
  EXPECT_STATUS 0
  STDOUT "sd=8.164965809\n"
  STDERR "")

# A report raised by the server inside the plug-in reaches the runner as the server's
# exception: the installed files keep the exception type shared across the boundary.
# --quiet leaves out the runner's note that lists the query's columns.
expect_run("CFX_Spread report for an unknown column"
  ARGS --quiet --csv ${examples_dir}/prices.csv ${PREFIX}/${plugin_dir}/CFX_Spread${plugin_suffix}
       VARIABLE=sd COLUMN=COST
  EXPECT_STATUS 1
  STDOUT ""
  STDERR "Error in CFX_Spread Tag\nThe COLUMN attribute does not match up to a column in the query.\n")
