list(APPEND TALLYO_CORE_SOURCES src/mainwin/Notice.cpp src/mainwin/WorkbenchPlan.cpp)
list(APPEND TALLYO_GUI_SOURCES
  src/mainwin/UnitMain.cpp src/mainwin/UnitBusiness.cpp src/mainwin/TabbedAreaAccessible.cpp src/platform/WebView.cpp
  resources/mainwin/mainwin.qrc)

# The alliance window shows its page in an embedded browser when Qt WebEngine is
# installed: the engine is a module of its own beside the executable, loaded when the
# window first navigates (not at start-up). Without it the window shows the address and
# opens it in the default browser.
find_package(Qt6 QUIET COMPONENTS WebEngineWidgets)
if(Qt6WebEngineWidgets_FOUND)
  add_library(tallyo_webengine MODULE src/platform/WebEngineModule.cpp)
  target_link_libraries(tallyo_webengine PRIVATE Qt6::WebEngineWidgets)
  set_target_properties(tallyo_webengine PROPERTIES PREFIX "" LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
  function(tallyo_webengine_beside_program)
    add_dependencies(tallyo tallyo_webengine)
  endfunction()
  cmake_language(DEFER CALL tallyo_webengine_beside_program)
endif()
