# The operating system's side without widgets: barcodes, ESC/POS, printer ports, the
# checkout key, opening addresses. Printing through Qt and the embedded browser need
# widgets and live in gui/platform.
list(APPEND TALLYO_CORE_SOURCES
  src/platform/BarcodePainter.cpp src/platform/EscPos.cpp src/platform/PrinterAddress.cpp
  src/platform/EscPosPort.cpp src/platform/PrintThread.cpp src/platform/SpaceHotKey.cpp src/platform/OpenUrl.cpp)
