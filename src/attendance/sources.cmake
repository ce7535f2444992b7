list(APPEND TALLYO_CORE_SOURCES src/attendance/AttendanceClient.cpp)
list(APPEND TALLYO_GUI_SOURCES src/attendance/UnitExchange.cpp)
