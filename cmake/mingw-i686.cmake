# The program's own target: 32-bit Windows.
set(TARNOCK_MINGW_ARCH i686)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
