# Checks the #include lines of the program and the device host against the layering, and fails
# with one line per wrong include. Run by the build (target kavel_layers) as
#   cmake -DSOURCE_DIR=<source root> -DQT_HEADERS=<folder holding QtWidgets/> -P CheckLayers.cmake
#
# The program's tiers, lowest first: platform, model, geometry and datasources, machine, shell.
# A library includes its own tier and lower ones. <subsystem>/ui/ sits on top of every tier and is
# the only code that includes QtWidgets. driver/ and sim/ are the device-host side: they use no Qt,
# the program never includes them, and they share only the controller contract
# (machine/command_set.h, machine/motion_record.h, and the device channel's frames and status
# values) with it. The contract uses the standard library only, so any tier may include it: the
# platform's device channel client speaks the frames. Tests, benchmarks, fuzz targets and tools
# are not checked.

set(program_tiers platform=0 model=1 geometry=2 datasources=2 machine=3 shell=4)
set(ui_tier 5)
set(contract machine/command_set.h machine/motion_record.h machine/device_channel_frames.h
  machine/nt_status.h)

# tier_of(<relative path> <out>): the tier of a program file, or "host" for the device host, or
# "" for a folder outside both.
function(tier_of path out)
  string(REGEX MATCH "^[^/]+" top "${path}")
  if(top STREQUAL "driver" OR top STREQUAL "sim")
    set(${out} host PARENT_SCOPE)
    return()
  endif()
  foreach(entry ${program_tiers})
    string(REPLACE "=" ";" entry ${entry})
    list(GET entry 0 folder)
    list(GET entry 1 tier)
    if(top STREQUAL folder)
      if(path MATCHES "/ui/")
        set(tier ${ui_tier})
      endif()
      set(${out} ${tier} PARENT_SCOPE)
      return()
    endif()
  endforeach()
  set(${out} "" PARENT_SCOPE)
endfunction()

set(errors)
file(GLOB_RECURSE files RELATIVE ${SOURCE_DIR}
  ${SOURCE_DIR}/platform/*.h ${SOURCE_DIR}/platform/*.cpp
  ${SOURCE_DIR}/model/*.h ${SOURCE_DIR}/model/*.cpp
  ${SOURCE_DIR}/geometry/*.h ${SOURCE_DIR}/geometry/*.cpp
  ${SOURCE_DIR}/datasources/*.h ${SOURCE_DIR}/datasources/*.cpp
  ${SOURCE_DIR}/machine/*.h ${SOURCE_DIR}/machine/*.cpp
  ${SOURCE_DIR}/shell/*.h ${SOURCE_DIR}/shell/*.cpp
  ${SOURCE_DIR}/driver/*.h ${SOURCE_DIR}/driver/*.cpp
  ${SOURCE_DIR}/sim/*.h ${SOURCE_DIR}/sim/*.cpp)

foreach(file ${files})
  tier_of(${file} from)
  get_filename_component(folder ${file} DIRECTORY)
  list(FIND contract ${file} shared)
  file(STRINGS ${SOURCE_DIR}/${file} lines REGEX "^[ \t]*#[ \t]*include")
  foreach(line ${lines})
    if(line MATCHES "#[ \t]*include[ \t]*<([^>]+)>")
      set(header ${CMAKE_MATCH_1})
      string(REGEX MATCH "^[^/]+" module "${header}")
      if(from STREQUAL "host" OR shared GREATER -1)
        if(header MATCHES "^Q")
          list(APPEND errors "${file}: includes <${header}>: device-host code uses no Qt")
        endif()
      elseif(NOT from STREQUAL ui_tier AND (module STREQUAL "QtWidgets"
             OR (header MATCHES "^Q[A-Za-z]+$" AND EXISTS ${QT_HEADERS}/QtWidgets/${header})))
        list(APPEND errors "${file}: includes <${header}>: only */ui/ code uses QtWidgets")
      endif()
      continue()
    endif()
    if(NOT line MATCHES "#[ \t]*include[ \t]*\"([^\"]+)\"")
      continue()
    endif()
    set(header ${CMAKE_MATCH_1})
    if(NOT header MATCHES "/")
      set(header ${folder}/${header})
    endif()
    tier_of(${header} to)
    list(FIND contract ${header} contract_header)
    if(shared GREATER -1)
      if(contract_header EQUAL -1)
        list(APPEND errors "${file}: includes \"${header}\": the controller contract includes only itself")
      endif()
    elseif(from STREQUAL "host")
      if(NOT to STREQUAL "host" AND contract_header EQUAL -1)
        list(APPEND errors "${file}: includes \"${header}\": the device host shares only the controller contract with the program")
      elseif(file MATCHES "^sim/" AND header MATCHES "^driver/")
        list(APPEND errors "${file}: includes \"${header}\": the simulated controller sits below the driver")
      endif()
    elseif(to STREQUAL "host")
      list(APPEND errors "${file}: includes \"${header}\": the program never includes the device host")
    elseif(to STREQUAL "")
      list(APPEND errors "${file}: includes \"${header}\", which is no library of the program")
    elseif(to EQUAL ui_tier AND NOT from EQUAL ui_tier)
      list(APPEND errors "${file}: includes \"${header}\": only */ui/ code includes */ui/ headers")
    elseif(to GREATER from AND contract_header EQUAL -1)
      list(APPEND errors "${file}: includes \"${header}\" from a higher tier")
    endif()
  endforeach()
endforeach()

if(errors)
  list(JOIN errors "\n" text)
  message(FATAL_ERROR "Includes that break the layering:\n${text}")
endif()
