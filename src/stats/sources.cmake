list(APPEND TALLYO_CORE_SOURCES src/stats/LocalStatistics.cpp src/stats/RemoteStatistics.cpp)
list(APPEND TALLYO_GUI_SOURCES src/stats/ReportList.cpp src/stats/UnitData.cpp src/stats/UnitSell.cpp)
