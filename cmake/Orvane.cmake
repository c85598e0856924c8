# Helpers shared by every subsystem folder.
#
# Each folder src/<name>/ holds its decision code (no GTK or WebKit header)
# at its top level and its widget and web-view code under src/<name>/ui/.
# orvane_subsystem(<name> DEPS <lower subsystems> UI_DEPS <lower ui libs>)
# builds orvane_<name> from the top-level files and orvane_<name>_ui from ui/.
# ORVANE_LAYER_ORDER lists the folders lowest first: a folder's files may include
# headers of its own folder and of the folders before it, never of those after it.

set(ORVANE_SRC_DIR ${CMAKE_SOURCE_DIR}/src)

function(orvane_subsystem name)
  cmake_parse_arguments(ARG "" "" "DEPS;UI_DEPS" ${ARGN})
  set(dir ${ORVANE_SRC_DIR}/${name})
  file(GLOB core_sources CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.c)
  file(GLOB ui_sources CONFIGURE_DEPENDS ${dir}/ui/*.cpp ${dir}/ui/*.c)

  if(NOT core_sources)
    set(core_sources ${CMAKE_SOURCE_DIR}/cmake/empty.cpp)
  endif()
  add_library(orvane_${name} STATIC ${core_sources})
  target_include_directories(orvane_${name} PUBLIC ${ORVANE_SRC_DIR})
  target_link_libraries(orvane_${name} PUBLIC PkgConfig::CORE nlohmann_json::nlohmann_json ${ARG_DEPS})

  if(NOT ui_sources)
    set(ui_sources ${CMAKE_SOURCE_DIR}/cmake/empty.cpp)
  endif()
  add_library(orvane_${name}_ui STATIC ${ui_sources})
  target_link_libraries(orvane_${name}_ui PUBLIC orvane_${name} PkgConfig::UI ${ARG_UI_DEPS})

  # The decision code must not include GTK or WebKit headers, and no file may
  # include a header of a higher folder.
  file(GLOB_RECURSE all_files CONFIGURE_DEPENDS ${dir}/*.h ${dir}/*.cpp)
  set(checked ${all_files})
  list(FILTER checked EXCLUDE REGEX "/ui/")
  string(REPLACE ";" "|" checked_arg "${checked}")
  string(REPLACE ";" "|" all_arg "${all_files}")
  list(FIND ORVANE_LAYER_ORDER ${name} position)
  if(position LESS 0)
    message(FATAL_ERROR "${name} is missing from ORVANE_LAYER_ORDER")
  endif()
  math(EXPR above "${position} + 1")
  list(LENGTH ORVANE_LAYER_ORDER count)
  set(higher "")
  if(above LESS count)
    list(SUBLIST ORVANE_LAYER_ORDER ${above} -1 higher)
  endif()
  string(REPLACE ";" "|" higher_arg "${higher}")
  add_custom_command(
    OUTPUT ${CMAKE_BINARY_DIR}/layer-check/${name}.ok
    COMMAND ${CMAKE_COMMAND} -DOUT=${CMAKE_BINARY_DIR}/layer-check/${name}.ok
            "-DFILES=${checked_arg}" "-DALL_FILES=${all_arg}" "-DLAYER=${name}" "-DHIGHER=${higher_arg}"
            -P ${CMAKE_SOURCE_DIR}/cmake/CheckLayer.cmake
    DEPENDS ${all_files} ${CMAKE_SOURCE_DIR}/cmake/CheckLayer.cmake
    COMMENT "Checking that ${name} decision code stays free of GTK and WebKit"
    VERBATIM)
  add_custom_target(orvane_${name}_layer_check ALL DEPENDS ${CMAKE_BINARY_DIR}/layer-check/${name}.ok)
  add_dependencies(orvane_${name} orvane_${name}_layer_check)
endfunction()
