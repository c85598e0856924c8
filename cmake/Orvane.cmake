# Helpers shared by every subsystem folder.
#
# Each folder src/<name>/ holds its decision code (no GTK or WebKit header)
# at its top level and its widget and web-view code under src/<name>/ui/.
# A large folder is split into feature folders instead, each with the same two
# parts: src/<name>/<feature>/ and src/<name>/<feature>/ui/.
#
# orvane_subsystem(<name> [FEATURES <feature> ...] DEPS <lower subsystems> UI_DEPS <lower ui libs>)
# builds orvane_<name> from the decision files and orvane_<name>_ui from the ui
# files. FEATURES lists the feature folders lowest first: a feature's files may
# include headers of its own folder and of the features before it, never of
# those after it, so no two features include each other, directly or not.
# ORVANE_LAYER_ORDER lists the folders lowest first: a folder's files may include
# headers of its own folder and of the folders before it, never of those after it.

set(ORVANE_SRC_DIR ${CMAKE_SOURCE_DIR}/src)

function(orvane_subsystem name)
  cmake_parse_arguments(ARG "" "" "FEATURES;DEPS;UI_DEPS" ${ARGN})
  set(dir ${ORVANE_SRC_DIR}/${name})
  if(ARG_FEATURES)
    set(parts "")
    foreach(feature IN LISTS ARG_FEATURES)
      if(NOT IS_DIRECTORY ${dir}/${feature})
        message(FATAL_ERROR "Feature folder src/${name}/${feature} does not exist")
      endif()
      list(APPEND parts ${dir}/${feature})
    endforeach()
  else()
    set(parts ${dir})
  endif()
  set(core_sources "")
  set(ui_sources "")
  foreach(part IN LISTS parts)
    file(GLOB part_core CONFIGURE_DEPENDS ${part}/*.cpp ${part}/*.c)
    file(GLOB part_ui CONFIGURE_DEPENDS ${part}/ui/*.cpp ${part}/ui/*.c)
    list(APPEND core_sources ${part_core})
    list(APPEND ui_sources ${part_ui})
  endforeach()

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

  # The decision code must not include GTK or WebKit headers, no file may
  # include a header of a higher folder, and no feature one of a later feature.
  file(GLOB_RECURSE all_files CONFIGURE_DEPENDS ${dir}/*.h ${dir}/*.cpp)
  set(checked ${all_files})
  list(FILTER checked EXCLUDE REGEX "/ui/")
  string(REPLACE ";" "|" checked_arg "${checked}")
  string(REPLACE ";" "|" all_arg "${all_files}")
  string(REPLACE ";" "|" features_arg "${ARG_FEATURES}")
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
            "-DLAYER_DIR=${dir}" "-DFEATURES=${features_arg}"
            -P ${CMAKE_SOURCE_DIR}/cmake/CheckLayer.cmake
    DEPENDS ${all_files} ${CMAKE_SOURCE_DIR}/cmake/CheckLayer.cmake
    COMMENT "Checking the includes of ${name}: decision code free of GTK and WebKit, layers and features in order"
    VERBATIM)
  add_custom_target(orvane_${name}_layer_check ALL DEPENDS ${CMAKE_BINARY_DIR}/layer-check/${name}.ok)
  add_dependencies(orvane_${name} orvane_${name}_layer_check)
endfunction()

# Fails the configuration when a source file under src/ is built by no target
# (a file in a folder that no FEATURES list names would silently drop out).
function(orvane_check_every_source_built)
  file(GLOB_RECURSE all_sources CONFIGURE_DEPENDS ${ORVANE_SRC_DIR}/*.cpp ${ORVANE_SRC_DIR}/*.c)
  get_property(targets DIRECTORY ${ORVANE_SRC_DIR} PROPERTY BUILDSYSTEM_TARGETS)
  set(built "")
  foreach(target IN LISTS targets)
    get_target_property(sources ${target} SOURCES)
    if(NOT sources)
      continue()
    endif()
    foreach(source IN LISTS sources)
      if(source MATCHES "^\\$<")
        continue()
      endif()
      get_filename_component(source ${source} ABSOLUTE BASE_DIR ${ORVANE_SRC_DIR})
      list(APPEND built ${source})
    endforeach()
  endforeach()
  set(orphans "")
  foreach(source IN LISTS all_sources)
    list(FIND built ${source} found)
    if(found LESS 0)
      file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${source})
      list(APPEND orphans ${rel})
    endif()
  endforeach()
  if(orphans)
    string(REPLACE ";" "\n  " msg "${orphans}")
    message(FATAL_ERROR "These source files belong to no target; add their folder to its "
                        "orvane_subsystem(... FEATURES ...) list in src/CMakeLists.txt:\n  ${msg}")
  endif()
endfunction()
