# The preference panes that come with the application: one module per pane in a
# folder "<Name>.prefPane" with its Info.plist, in build/PreferencePanes (and
# lib/orvane/PreferencePanes when installed). The modules include only the pane
# interface header: they reach the preferences through the host the window passes.
set(ORVANE_PANES_DIR ${CMAKE_BINARY_DIR}/PreferencePanes)
set(ORVANE_PANES_INSTALL_DIR ${CMAKE_INSTALL_PREFIX}/lib/orvane/PreferencePanes)
set(pane_dir ${CMAKE_SOURCE_DIR}/src/app/ui/panes)

add_library(orvane_pane_kit OBJECT ${pane_dir}/PaneKit.cpp)
set_target_properties(orvane_pane_kit PROPERTIES POSITION_INDEPENDENT_CODE ON)
target_include_directories(orvane_pane_kit PRIVATE ${ORVANE_SRC_DIR})
target_link_libraries(orvane_pane_kit PRIVATE PkgConfig::UI)

# Each pane's icon, from the desktop's icon theme (Adwaita has them all; symbolic
# icons take the text colour of the light or dark theme).
set(pane_icon_General emblem-system-symbolic)
set(pane_icon_Tabs view-paged-symbolic)
set(pane_icon_History document-open-recent-symbolic)
set(pane_icon_Downloads folder-download-symbolic)
set(pane_icon_Privacy preferences-system-privacy-symbolic)
set(pane_icon_Security security-high-symbolic)
set(pane_icon_Appearance preferences-desktop-appearance-symbolic)
set(pane_icon_WebFeatures preferences-other-symbolic)

add_custom_target(orvane_preference_panes)
foreach(pane General Tabs History Downloads Privacy Security Appearance WebFeatures)
  string(TOLOWER ${pane} lower)
  set(target orvane_pane_${lower})
  add_library(${target} MODULE ${pane_dir}/${pane}Pane.cpp $<TARGET_OBJECTS:orvane_pane_kit>)
  target_include_directories(${target} PRIVATE ${ORVANE_SRC_DIR})
  target_link_libraries(${target} PRIVATE PkgConfig::UI)
  set_target_properties(${target} PROPERTIES
    OUTPUT_NAME ${pane}Pane PREFIX "" SUFFIX ".so"
    CXX_VISIBILITY_PRESET hidden
    LIBRARY_OUTPUT_DIRECTORY ${ORVANE_PANES_DIR}/${pane}.prefPane)
  set(PANE_NAME ${pane})
  set(PANE_LABEL ${pane})
  if(pane STREQUAL "WebFeatures")
    set(PANE_LABEL "Advanced")
  endif()
  set(PANE_ICON ${pane_icon_${pane}})
  set(PANE_IDENTIFIER "org.orvane.Orvane.preference.${lower}")
  configure_file(${pane_dir}/Info.plist.in ${ORVANE_PANES_DIR}/${pane}.prefPane/Info.plist @ONLY)
  add_dependencies(orvane_preference_panes ${target})
  install(TARGETS ${target} LIBRARY DESTINATION lib/orvane/PreferencePanes/${pane}.prefPane)
  install(FILES ${ORVANE_PANES_DIR}/${pane}.prefPane/Info.plist DESTINATION lib/orvane/PreferencePanes/${pane}.prefPane)
endforeach()
add_dependencies(orvane_app orvane_preference_panes)
target_compile_definitions(orvane_app PRIVATE
  ORVANE_PANES_BUILD_DIR="${ORVANE_PANES_DIR}"
  ORVANE_PANES_INSTALL_DIR="${ORVANE_PANES_INSTALL_DIR}")
