list(APPEND TALLYO_CORE_SOURCES src/login/LoginPoll.cpp src/login/LoginMessages.cpp)
list(APPEND TALLYO_GUI_SOURCES
  src/login/UnitLogin.cpp src/login/UnitLoginLayout.cpp src/login/ImageSlider.cpp src/login/QrCodeView.cpp src/login/RoundControl.cpp
  resources/login/login.qrc)
