list(APPEND TALLYO_CORE_SOURCES src/shift/ShiftFigures.cpp src/shift/TillId.cpp src/shift/LocalShifts.cpp
  src/shift/ShiftService.cpp src/shift/RemoteShifts.cpp src/shift/ShiftReport.cpp src/shift/ShiftMessages.cpp)
list(APPEND TALLYO_GUI_SOURCES src/shift/UnitShiftClose.cpp src/shift/UnitShiftCloseLayout.cpp
  src/shift/UnitCashMove.cpp src/shift/UnitCashMoveLayout.cpp)
