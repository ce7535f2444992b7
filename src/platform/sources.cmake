list(APPEND TALLYO_CORE_SOURCES src/platform/BarcodePainter.cpp src/platform/EscPos.cpp src/platform/PrinterAddress.cpp)
list(APPEND TALLYO_GUI_SOURCES
  src/platform/PrinterAccess.cpp src/platform/OpenUrl.cpp src/platform/GlobalHotKey.cpp src/platform/EscPosPort.cpp)
