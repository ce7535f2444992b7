list(APPEND TALLYO_CORE_SOURCES
  src/sales/SaleHandOver.cpp src/sales/Cart.cpp src/sales/GoodsLookup.cpp src/sales/MemberLookup.cpp)
list(APPEND TALLYO_GUI_SOURCES src/sales/UnitToPay.cpp src/sales/UnitPay.cpp src/sales/UnitToVip.cpp)
