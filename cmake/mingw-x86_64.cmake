# The same tree as 64-bit Windows, for machines whose kernel runs no 32-bit
# programs (Wine's 32-bit loader cannot start there).
set(TARNOCK_MINGW_ARCH x86_64)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
