# Checks that the manual page of cfx-run documents the options the runner has: every
# option that the runner's help names has its entry in the page, and a section of the
# page documents no option that the help no longer names (--help aside).
#
#   cmake -D RUNNER=<cfx-run> -D PAGE=<standin/cfx-run.1> [-D "HELP=check;--help"]
#         [-D "SECTION=CHECKING A PLUG-IN"] [-D SHARED=OPTIONS]
#         [-D "EMULATOR=<program>|<argument>..."]
#         -P tests/install/check_manual_page.cmake
#
# HELP: the arguments that print the help (default --help). SECTION: the page's section
# whose entries (".TP" and then ".B", ".BI" or ".BR \-\-name") document those options
# (default OPTIONS). SHARED: a section whose entries the help may name as well, such as
# the plain runner's options that a sub-command takes too. EMULATOR: what runs a cross
# build's runner, its words joined by "|".
cmake_minimum_required(VERSION 3.25)

if(NOT DEFINED HELP)
  set(HELP --help)
endif()
if(NOT DEFINED SECTION)
  set(SECTION OPTIONS)
endif()

string(REPLACE "|" ";" emulator "${EMULATOR}")
execute_process(COMMAND ${emulator} ${RUNNER} ${HELP} OUTPUT_VARIABLE help RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cfx-run ${HELP} exited with ${status}")
endif()
string(REGEX MATCHALL "--[a-z][a-z-]*" named "${help}")
list(REMOVE_DUPLICATES named)

file(STRINGS ${PAGE} lines)
set(own)
set(shared)
set(section "")
set(previous "")
foreach(line IN LISTS lines)
  if(line MATCHES "^\\.SH +\"?([^\"]*)\"?$")
    set(section "${CMAKE_MATCH_1}")
  elseif(previous STREQUAL ".TP" AND line MATCHES "^\\.B[IR]? +\"?((\\\\-)+[a-z][a-z\\\\-]*)")
    string(REPLACE "\\-" "-" option "${CMAKE_MATCH_1}")
    if(section STREQUAL SECTION)
      list(APPEND own ${option})
    elseif(section STREQUAL SHARED)
      list(APPEND shared ${option})
    endif()
  endif()
  set(previous "${line}")
endforeach()

string(REPLACE ";" " " help_text "${HELP}")
set(problems "")
foreach(option IN LISTS named)
  if(NOT option IN_LIST own AND NOT option IN_LIST shared AND NOT option STREQUAL "--help")
    string(APPEND problems "\n  ${option}: named by cfx-run ${help_text}, not documented in ${SECTION}")
  endif()
endforeach()
foreach(option IN LISTS own)
  if(NOT option IN_LIST named AND NOT option STREQUAL "--help")
    string(APPEND problems "\n  ${option}: documented in ${SECTION}, not named by cfx-run ${help_text}")
  endif()
endforeach()
if(problems)
  message(FATAL_ERROR "${PAGE} and cfx-run ${help_text} differ:${problems}")
endif()
list(JOIN own " " own_text)
message(STATUS "${SECTION} documents ${own_text}")
