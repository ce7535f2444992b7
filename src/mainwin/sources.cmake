list(APPEND TALLYO_CORE_SOURCES src/mainwin/Notice.cpp src/mainwin/WorkbenchPlan.cpp src/mainwin/MainMessages.cpp
  src/mainwin/SessionStart.cpp)
list(APPEND TALLYO_GUI_SOURCES
  src/mainwin/UnitMain.cpp src/mainwin/UnitMainLayout.cpp src/mainwin/UnitBusiness.cpp src/mainwin/UnitBusinessLayout.cpp
  src/mainwin/TabbedAreaAccessible.cpp
  resources/mainwin/mainwin.qrc)

