# Checks that the manual page of cfx-run documents the options the runner has: every
# option that "cfx-run --help" names has its entry in the page's OPTIONS section, and
# the page documents no option that the runner no longer names (--help aside).
#
#   cmake -D RUNNER=<cfx-run> -D PAGE=<standin/cfx-run.1> -P tests/install/check_manual_page.cmake
cmake_minimum_required(VERSION 3.25)

execute_process(COMMAND ${RUNNER} --help OUTPUT_VARIABLE help RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cfx-run --help exited with ${status}")
endif()
string(REGEX MATCHALL "--[a-z][a-z-]*" named "${help}")
list(REMOVE_DUPLICATES named)

# Entries of the OPTIONS section: ".TP" followed by ".B \-\-name" or ".BI \-\-name ...".
file(STRINGS ${PAGE} lines)
set(documented)
set(section "")
set(previous "")
foreach(line IN LISTS lines)
  if(line MATCHES "^\\.SH +(.*)$")
    set(section "${CMAKE_MATCH_1}")
  elseif(section STREQUAL "OPTIONS" AND previous STREQUAL ".TP"
         AND line MATCHES "^\\.BI? +\"?((\\\\-)+[a-z][a-z\\\\-]*)")
    string(REPLACE "\\-" "-" option "${CMAKE_MATCH_1}")
    list(APPEND documented ${option})
  endif()
  set(previous "${line}")
endforeach()

set(problems "")
foreach(option IN LISTS named)
  if(NOT option IN_LIST documented)
    string(APPEND problems "\n  ${option}: named by cfx-run --help, not in the OPTIONS section")
  endif()
endforeach()
foreach(option IN LISTS documented)
  if(NOT option IN_LIST named AND NOT option STREQUAL "--help")
    string(APPEND problems "\n  ${option}: in the OPTIONS section, not named by cfx-run --help")
  endif()
endforeach()
if(problems)
  message(FATAL_ERROR "${PAGE} and cfx-run --help differ:${problems}")
endif()
list(JOIN documented " " documented_text)
message(STATUS "the manual page documents ${documented_text}")
