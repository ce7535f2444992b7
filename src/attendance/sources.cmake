list(APPEND TALLYO_CORE_SOURCES src/attendance/AttendanceClient.cpp src/attendance/AttendanceMessages.cpp)
list(APPEND TALLYO_GUI_SOURCES src/attendance/UnitExchange.cpp src/attendance/UnitExchangeLayout.cpp)
