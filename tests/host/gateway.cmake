# Host tests of vorlan-gateway: the station map and settings as plain logic,
# and the program against the simulator, Debian's mbpoll and mosquitto.
include(GoogleTest)
if(NOT TARGET GTest::gtest_main)
    find_package(GTest REQUIRED)
endif()
add_executable(gateway_map_test ${CMAKE_CURRENT_LIST_DIR}/gateway_map_test.cpp)
target_link_libraries(gateway_map_test PRIVATE gateway_map GTest::gtest_main)
gtest_discover_tests(gateway_map_test DISCOVERY_TIMEOUT 30)

# End-to-end: the program with vorlan-sim, mbpoll and mosquitto, all on
# loopback; each script prints "N passed, N failed".
foreach(script modbus_line)
    add_test(NAME gateway_${script}
             COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/gateway/${script}.sh $<TARGET_FILE_DIR:vorlan-gateway>)
    set_tests_properties(gateway_${script} PROPERTIES TIMEOUT 300 LABELS gateway)
endforeach()
