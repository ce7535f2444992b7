# Widget pieces shared by the feature windows (message box, tips, the application
# object, the report list) and the Widgets half of the platform layer (printing through
# Qt, the embedded browser).
list(APPEND TALLYO_GUI_SOURCES
  src/gui/MessageBox.cpp src/gui/TipManager.cpp src/gui/TallyoApplication.cpp src/gui/ReportList.cpp src/gui/Controls.cpp
  src/gui/platform/PrinterAccess.cpp src/gui/platform/WebView.cpp)

# The alliance window shows its page in an embedded browser when Qt WebEngine is
# installed: the engine is a module of its own beside the executable, loaded when the
# window first navigates (not at start-up). Without it the window shows the address and
# opens it in the default browser.
find_package(Qt6 QUIET COMPONENTS WebEngineWidgets)
if(Qt6WebEngineWidgets_FOUND)
  add_library(tallyo_webengine MODULE src/gui/platform/WebEngineModule.cpp)
  target_link_libraries(tallyo_webengine PRIVATE Qt6::WebEngineWidgets)
  set_target_properties(tallyo_webengine PROPERTIES PREFIX "" LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
  function(tallyo_webengine_beside_program)
    add_dependencies(tallyo tallyo_webengine)
  endfunction()
  cmake_language(DEFER CALL tallyo_webengine_beside_program)
endif()
