list(APPEND TALLYO_CORE_SOURCES
  src/sales/SaleHandOver.cpp src/sales/Cart.cpp src/sales/GoodsLookup.cpp src/sales/MemberLookup.cpp)
list(APPEND TALLYO_GUI_SOURCES src/sales/UnitToPay.cpp src/sales/UnitToPayLayout.cpp src/sales/UnitPay.cpp
  src/sales/UnitPayLayout.cpp src/sales/UnitToVip.cpp src/sales/UnitToVipLayout.cpp
  resources/sales/sales.qrc)
# Payment, sale posting and receipts.
list(APPEND TALLYO_CORE_SOURCES
  src/sales/SoldLines.cpp src/sales/LocalSalePosting.cpp src/sales/SaleJournal.cpp
  src/sales/SaleJournalService.cpp src/sales/RemoteSaleJournal.cpp
  src/sales/RemoteSalePosting.cpp src/sales/WeChatPayment.cpp src/sales/ReceiptSettings.cpp
  src/sales/ReceiptBuilder.cpp src/sales/ReceiptPainter.cpp src/sales/EscPosReceipt.cpp
  src/sales/SaleCheckout.cpp src/sales/SalesMessages.cpp src/sales/KeptSales.cpp)
list(APPEND TALLYO_GUI_SOURCES
  src/sales/ReceiptPrinter.cpp src/sales/UnitJournal.cpp src/sales/UnitJournalLayout.cpp src/sales/UnitRefund.cpp
  src/sales/UnitRefundLayout.cpp src/sales/UnitPrintSeting.cpp src/sales/UnitPrintSetingLayout.cpp src/sales/CashDrawer.cpp
  src/sales/UnitOutbox.cpp src/sales/UnitOutboxLayout.cpp)
