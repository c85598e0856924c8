# The module source sits under extension/ui/ because it includes WebKit headers.
# The web-process extension: a module WebKit loads into every web process. It stamps
# the page scripts' messages with the sending frame's id, main-frame flag and origin,
# and runs page functions in a chosen frame.
add_library(orvane_web_extension MODULE ${CMAKE_SOURCE_DIR}/src/web/extension/ui/OrvaneWebExtension.cpp)
target_link_libraries(orvane_web_extension PRIVATE PkgConfig::WEBEXT)
set_target_properties(orvane_web_extension PROPERTIES
  OUTPUT_NAME orvanewebextension
  LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/web-extension)
add_dependencies(orvane_web_ui orvane_web_extension)
target_compile_definitions(orvane_web_ui PRIVATE
  ORVANE_WEB_EXTENSION_BUILD_DIR="${CMAKE_BINARY_DIR}/web-extension"
  ORVANE_WEB_EXTENSION_INSTALL_DIR="${CMAKE_INSTALL_PREFIX}/lib/orvane/web-extension")
install(TARGETS orvane_web_extension LIBRARY DESTINATION lib/orvane/web-extension)
# The module runs inside WebKit's own web process, which carries no sanitizer
# runtime: it is never instrumented, also in a sanitizer build (scripts/test --asan).
target_compile_options(orvane_web_extension PRIVATE -fno-sanitize=all)
target_link_options(orvane_web_extension PRIVATE -fno-sanitize=all)
