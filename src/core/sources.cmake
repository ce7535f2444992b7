list(APPEND TALLYO_CORE_SOURCES
  src/core/Amount.cpp src/core/Convert.cpp src/core/Errors.cpp src/core/Clock.cpp src/core/Paths.cpp
  src/core/Session.cpp src/core/IniFile.cpp src/core/Database.cpp
  src/core/uGetDataThread.cpp src/core/HttpGet.cpp src/core/RequestText.cpp src/core/ServerConfig.cpp
  src/core/SessionWatch.cpp src/core/ReplyEnvelope.cpp src/core/Outbox.cpp src/core/OutboxWorker.cpp
  src/core/ChargeCancel.cpp src/core/OutboxMessages.cpp src/core/UDm.cpp src/core/GoodsCache.cpp src/core/GoodsSync.cpp src/core/ServerLink.cpp
  src/core/UiFont.cpp src/core/ShownLog.cpp)
