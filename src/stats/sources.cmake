list(APPEND TALLYO_CORE_SOURCES src/stats/LocalStatistics.cpp src/stats/RemoteStatistics.cpp
  src/stats/StatisticsService.cpp src/stats/StatsMessages.cpp src/stats/LocalOverview.cpp
  src/stats/RemoteOverview.cpp src/stats/OverviewService.cpp)
list(APPEND TALLYO_GUI_SOURCES src/stats/UnitData.cpp src/stats/UnitDataLayout.cpp
  src/stats/UnitSell.cpp src/stats/UnitSellLayout.cpp src/stats/UnitOverview.cpp src/stats/UnitOverviewLayout.cpp)
