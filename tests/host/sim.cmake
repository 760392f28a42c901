# Host tests of the bus line simulator and of the POSIX serial line against it.
if(NOT TARGET GTest::gtest_main)
    find_package(GTest REQUIRED)
endif()
include(GoogleTest)

add_executable(sim_test
    ${CMAKE_CURRENT_LIST_DIR}/sim_frames_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/sim_cli_test.cpp)
target_link_libraries(sim_test PRIVATE sim_core posix_line GTest::gtest_main)
target_compile_definitions(sim_test PRIVATE VORLAN_SIM_PATH="$<TARGET_FILE:vorlan-sim>")
add_dependencies(sim_test vorlan-sim)
gtest_discover_tests(sim_test DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)

add_executable(posix_line_sim_test ${CMAKE_CURRENT_LIST_DIR}/posix_line_sim_test.cpp)
target_link_libraries(posix_line_sim_test PRIVATE sim_core posix_line GTest::gtest_main Threads::Threads)
gtest_discover_tests(posix_line_sim_test DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)
