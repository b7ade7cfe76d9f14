# Runs the layer check over the tree of wrong includes beside this file and passes when it fails
# naming exactly the includes listed in expected.txt.
#   cmake -DCHECK=<CheckLayers.cmake> -DQT_HEADERS=<folder> -P check_wrong_tree.cmake
execute_process(
  COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${CMAKE_CURRENT_LIST_DIR}/wrong -DQT_HEADERS=${QT_HEADERS}
          -P ${CHECK}
  RESULT_VARIABLE result
  ERROR_VARIABLE output)
if(result EQUAL 0)
  message(FATAL_ERROR "The layer check passed a tree of wrong includes")
endif()
# CMake wraps long error lines; join them back before comparing.
string(REGEX REPLACE "\n  " " " output "${output}")
string(REGEX MATCHALL "[a-z/_]+\\.(h|cpp): includes [^\n]*" reported "${output}")
list(SORT reported)
file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/expected.txt expected)
if(NOT reported STREQUAL expected)
  list(JOIN reported "\n" reported_text)
  message(FATAL_ERROR "The layer check reported:\n${reported_text}\nexpected:\n"
          "see ${CMAKE_CURRENT_LIST_DIR}/expected.txt")
endif()
