list(APPEND TALLYO_CORE_SOURCES src/mainwin/Notice.cpp src/mainwin/WorkbenchPlan.cpp)
list(APPEND TALLYO_GUI_SOURCES
  src/mainwin/UnitMain.cpp src/mainwin/UnitBusiness.cpp src/platform/WebView.cpp
  resources/mainwin/mainwin.qrc)

# The alliance window embeds a browser engine when Qt WebEngine is installed; it is
# not required (without it the window shows the address and opens the browser).
find_package(Qt6 QUIET COMPONENTS WebEngineWidgets)
if(Qt6WebEngineWidgets_FOUND)
  function(tallyo_link_webengine)
    target_link_libraries(tallyo_gui PUBLIC Qt6::WebEngineWidgets)
    target_compile_definitions(tallyo_gui PRIVATE TALLYO_HAVE_WEBENGINE=1)
  endfunction()
  cmake_language(DEFER CALL tallyo_link_webengine)
endif()
