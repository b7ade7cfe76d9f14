# Build settings shared by every target of the project.

if(KAVEL_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

if(KAVEL_FUZZ)
  # Every object is instrumented for coverage; only the fuzz targets link the libFuzzer main.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# Project code is warning-free; third-party headers come in as system headers.
function(kavel_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
endfunction()

# kavel_library(<name> SOURCES ... [DEPS ...] [DEVICE_HOST])
# A logic library of one subsystem folder; headers are included as "<folder>/<file>.h".
# Libraries of the program are linked into kavel_ui; DEVICE_HOST marks one of the Qt-free
# device-host side, which the program never links.
function(kavel_library name)
  cmake_parse_arguments(ARG "DEVICE_HOST" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  kavel_warnings(${name})
  if(NOT ARG_DEVICE_HOST)
    set_property(GLOBAL APPEND PROPERTY KAVEL_LOGIC_LIBRARIES ${name})
  endif()
endfunction()

# kavel_ui_sources(<file> ...)
# Adds widget code of a subsystem's ui/ folder to the one kavel_ui library, which the top-level
# CMakeLists.txt creates after every logic library exists.
function(kavel_ui_sources)
  foreach(source ${ARGN})
    get_filename_component(path ${source} ABSOLUTE)
    set_property(GLOBAL APPEND PROPERTY KAVEL_UI_SOURCES ${path})
  endforeach()
endfunction()

# kavel_test(<name> SOURCES ... DEPS ... [GUI])
# A GoogleTest program; GUI tests get a QApplication on the offscreen platform.
function(kavel_test name)
  cmake_parse_arguments(ARG "GUI" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  if(ARG_GUI)
    target_link_libraries(${name} PRIVATE kavel_test_main_gui)
  else()
    target_link_libraries(${name} PRIVATE kavel_test_main_core)
  endif()
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock)
  kavel_warnings(${name})
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen;ASAN_OPTIONS=detect_leaks=1")
endfunction()

# kavel_fuzzer(<name> SOURCES ... DEPS ...)
function(kavel_fuzzer name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  kavel_warnings(${name})
endfunction()

# kavel_benchmark(<name> SOURCES ... DEPS ...)
function(kavel_benchmark name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} benchmark::benchmark benchmark::benchmark_main)
  kavel_warnings(${name})
endfunction()
