# Host tests of the line monitor: its core, the capture fixtures, and the
# program on a pty and on the simulator's tap while the engine polls.
if(NOT TARGET GTest::gtest_main)
    find_package(GTest REQUIRED)
endif()
include(GoogleTest)

add_executable(monitor_test ${CMAKE_CURRENT_LIST_DIR}/monitor_test.cpp)
target_link_libraries(monitor_test PRIVATE monitor_core GTest::gtest_main)
target_compile_definitions(monitor_test PRIVATE
    VORLAN_MONITOR_PATH="$<TARGET_FILE:vorlan-monitor>"
    VORLAN_SIM_PATH="$<TARGET_FILE:vorlan-sim>"
    TARNOCK_HEADLESS_PATH="$<TARGET_FILE:tarnock-headless>"
    MONITOR_FIXTURES_DIR="${CMAKE_CURRENT_LIST_DIR}/fixtures/monitor")
add_dependencies(monitor_test vorlan-monitor vorlan-sim tarnock-headless)
gtest_discover_tests(monitor_test DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 180)
