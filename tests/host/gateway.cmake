# Host tests of vorlan-gateway: the station map and settings as plain logic,
# and the program against the simulator, Debian's mbpoll and mosquitto.
include(GoogleTest)
if(NOT TARGET GTest::gtest_main)
    find_package(GTest REQUIRED)
endif()
add_executable(gateway_map_test ${CMAKE_CURRENT_LIST_DIR}/gateway_map_test.cpp)
target_link_libraries(gateway_map_test PRIVATE gateway_map GTest::gtest_main)
gtest_discover_tests(gateway_map_test DISCOVERY_TIMEOUT 30)
