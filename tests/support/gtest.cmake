# GoogleTest and GoogleMock for the Windows tree, built from the source that
# Debian ships. Gives the same target names as the host tree's find_package:
# GTest::gtest, GTest::gtest_main, GTest::gmock, GTest::gmock_main.
set(TARNOCK_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest source tree")
if(NOT EXISTS ${TARNOCK_GTEST_SOURCE}/CMakeLists.txt)
    message(FATAL_ERROR "no GoogleTest source at ${TARNOCK_GTEST_SOURCE} (package googletest)")
endif()
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
add_subdirectory(${TARNOCK_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
foreach(lib gtest gtest_main gmock gmock_main)
    if(NOT TARGET GTest::${lib})
        add_library(GTest::${lib} ALIAS ${lib})
    endif()
endforeach()
