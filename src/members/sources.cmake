list(APPEND TALLYO_CORE_SOURCES
  src/members/MemberStore.cpp src/members/LocalMemberStore.cpp src/members/RemoteMemberStore.cpp
  src/members/MemberMessages.cpp)
list(APPEND TALLYO_GUI_SOURCES src/members/UnitVip.cpp src/members/UnitVipLayout.cpp)
