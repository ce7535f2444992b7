list(APPEND TALLYO_CORE_SOURCES
  src/stock/CurrentCategory.cpp src/stock/StockEntryService.cpp src/stock/LocalStockEntry.cpp
  src/stock/RemoteStockEntry.cpp src/stock/GoodsCategories.cpp src/stock/LabelTemplate.cpp
  src/stock/LabelReport.cpp src/stock/LabelFilling.cpp src/stock/LabelDesign.cpp src/stock/LabelRenderer.cpp
  src/stock/CategoryService.cpp src/stock/StockMessages.cpp)
list(APPEND TALLYO_GUI_SOURCES src/stock/LabelPrinter.cpp src/stock/UnitEnter.cpp src/stock/UnitEnterLayout.cpp)
