# The Wireshark side: the monitor's pcapng through tshark and
# tools/wireshark/vorlan.lua against the monitor's own decode.
if(NOT TARGET GTest::gtest_main)
    find_package(GTest REQUIRED)
endif()
include(GoogleTest)

add_executable(wireshark_test ${CMAKE_CURRENT_LIST_DIR}/wireshark_test.cpp)
target_link_libraries(wireshark_test PRIVATE monitor_core GTest::gtest_main)
target_compile_definitions(wireshark_test PRIVATE
    VORLAN_MONITOR_PATH="$<TARGET_FILE:vorlan-monitor>"
    VORLAN_SIM_PATH="$<TARGET_FILE:vorlan-sim>"
    TARNOCK_HEADLESS_PATH="$<TARGET_FILE:tarnock-headless>"
    MONITOR_FIXTURES_DIR="${CMAKE_CURRENT_LIST_DIR}/fixtures/monitor"
    VORLAN_DISSECTOR="${TARNOCK_ROOT}/tools/wireshark/vorlan.lua")
add_dependencies(wireshark_test vorlan-monitor vorlan-sim tarnock-headless)
gtest_discover_tests(wireshark_test DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
