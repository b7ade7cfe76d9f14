# Build settings shared by every target of the project.

if(KAVEL_SANITIZE)
  # GCC's undefined group leaves out float-cast-overflow: a double cast to an integer it does not
  # fit is named here, so that it fails a test.
  add_compile_options(-fsanitize=address,undefined,float-cast-overflow -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined,float-cast-overflow)
  add_link_options(-fsanitize=address,undefined,float-cast-overflow)
endif()

if(KAVEL_FUZZ)
  # Every object is instrumented for coverage; only the fuzz targets link the libFuzzer main.
  # Undefined behaviour stops the target, so that libFuzzer reports it as a crash with its input.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# Project code is warning-free in every build type; third-party headers come in as system
# headers. KAVEL_WERROR (on in the project's scripts) makes a warning fail the build.
function(kavel_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  if(KAVEL_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# kavel_unity_build(<target>)
# The target's sources are compiled eight to an object: they share the heavy headers (Qt,
# GoogleTest, the libraries'), which are then read once instead of eight times, a third of the
# compile time. File-local names therefore differ between the files of one target
# (scripts/check-unity-names checks it). A class of one source that uses or derives from a
# file-local type is no fault, though GCC warns of it in an included file.
function(kavel_unity_build target)
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
  target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
endfunction()

# kavel_program_version(<target>)
# A program of the project: it answers --version with the project's version (KAVEL_VERSION).
function(kavel_program_version target)
  target_compile_definitions(${target} PRIVATE KAVEL_VERSION="${PROJECT_VERSION}")
endfunction()

# kavel_layer_check()
# The target kavel_layers checks every #include of the program and the device host against the
# tiers (cmake/CheckLayers.cmake); every library waits for it, so a wrong include fails the build.
# Sets KAVEL_QT_HEADERS, the folder of Qt's module header folders, for the check.
function(kavel_layer_check)
  get_target_property(qt_core_dirs Qt6::Core INTERFACE_INCLUDE_DIRECTORIES)
  list(FILTER qt_core_dirs INCLUDE REGEX "/QtCore$")
  list(GET qt_core_dirs 0 qt_core_dir)
  get_filename_component(qt_headers ${qt_core_dir} DIRECTORY)
  set(KAVEL_QT_HEADERS ${qt_headers} PARENT_SCOPE)
  set(checked)
  foreach(folder platform model geometry datasources machine shell driver sim)
    file(GLOB_RECURSE folder_files CONFIGURE_DEPENDS
      ${PROJECT_SOURCE_DIR}/${folder}/*.h ${PROJECT_SOURCE_DIR}/${folder}/*.cpp)
    list(APPEND checked ${folder_files})
  endforeach()
  set(stamp ${CMAKE_BINARY_DIR}/kavel_layers.stamp)
  add_custom_command(OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR} -DQT_HEADERS=${qt_headers}
            -P ${PROJECT_SOURCE_DIR}/cmake/CheckLayers.cmake
    COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
    DEPENDS ${checked} ${PROJECT_SOURCE_DIR}/cmake/CheckLayers.cmake
    COMMENT "Checking the includes against the layering"
    VERBATIM)
  add_custom_target(kavel_layers DEPENDS ${stamp})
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
  kavel_unity_build(${name})
  add_dependencies(${name} kavel_layers)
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

# kavel_test(<name> SOURCES ... DEPS ... [GUI [SCREEN <width>x<height>]])
# A GoogleTest program; GUI tests get a QApplication on the offscreen platform, whose one screen
# is SCREEN pixels large when given.
function(kavel_test name)
  cmake_parse_arguments(ARG "GUI" "SCREEN" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  kavel_unity_build(${name})
  if(ARG_GUI)
    target_link_libraries(${name} PRIVATE kavel_test_main_gui)
  else()
    target_link_libraries(${name} PRIVATE kavel_test_main_core)
  endif()
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock)
  kavel_warnings(${name})
  set(platform "offscreen")
  if(ARG_SCREEN)
    string(REPLACE "x" ";" size "${ARG_SCREEN}")
    list(GET size 0 width)
    list(GET size 1 height)
    set(screen "${CMAKE_CURRENT_BINARY_DIR}/${name}.screen.json")
    file(WRITE "${screen}"
      "{\"screens\": [{\"name\": \"screen\", \"x\": 0, \"y\": 0, \"width\": ${width}, \"height\": ${height}}]}\n")
    set(platform "offscreen:configfile=${screen}")
  endif()
  set(environment "QT_QPA_PLATFORM=${platform};ASAN_OPTIONS=detect_leaks=1")
  # Listing the tests of a sanitized program takes long on a loaded machine.
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 300 PROPERTIES ENVIRONMENT "${environment}")
  # CTest runs each test alone; the whole program in one process shows a test that leaves a
  # global changed for the next.
  add_test(NAME ${name}.Whole COMMAND ${name} --gtest_brief=1)
  set_tests_properties(${name}.Whole PROPERTIES ENVIRONMENT "${environment}")
endfunction()

# kavel_fuzzer(<name> SOURCES ... DEPS ...)
function(kavel_fuzzer name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  kavel_warnings(${name})
  set_property(GLOBAL APPEND PROPERTY KAVEL_FUZZERS ${name})
endfunction()

# kavel_benchmark(<name> SOURCES ... DEPS ...)
function(kavel_benchmark name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} benchmark::benchmark benchmark::benchmark_main)
  kavel_warnings(${name})
endfunction()
