# Shared part of the mingw-w64 toolchain files; set TARNOCK_MINGW_ARCH first.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR ${TARNOCK_MINGW_ARCH})
set(_triple ${TARNOCK_MINGW_ARCH}-w64-mingw32)

# The posix thread model: the portable code uses std::thread and std::mutex,
# which GCC's win32 model lacks.
set(CMAKE_C_COMPILER ${_triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_triple}-g++-posix)
set(CMAKE_RC_COMPILER ${_triple}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${_triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Wine does not find the compiler's runtime DLLs (it exits 53 without a word):
# link everything in.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

get_filename_component(_tarnock_root "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR "${_tarnock_root}/scripts/wine-run")
