list(APPEND TALLYO_CORE_SOURCES src/platform/BarcodePainter.cpp)
list(APPEND TALLYO_GUI_SOURCES src/platform/PrinterAccess.cpp src/platform/OpenUrl.cpp src/platform/GlobalHotKey.cpp)
