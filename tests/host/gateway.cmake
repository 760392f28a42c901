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
foreach(script cli modbus_line mqtt_line three_lines)
    add_test(NAME gateway_${script}
             COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/gateway/${script}.sh $<TARGET_FILE_DIR:vorlan-gateway> ${TARNOCK_ROOT})
    set_tests_properties(gateway_${script} PROPERTIES TIMEOUT 300 LABELS gateway)
endforeach()

# The hostile table: malformed frames, stalled and crawling clients, 200
# connections, MQTT payloads that are no command.
find_program(MOSQUITTO_PROGRAM mosquitto PATHS /usr/sbin REQUIRED)
find_program(MOSQUITTO_SUB_PROGRAM mosquitto_sub REQUIRED)
find_program(MOSQUITTO_PUB_PROGRAM mosquitto_pub REQUIRED)
add_executable(gateway_hostile_test ${CMAKE_CURRENT_LIST_DIR}/gateway_hostile_test.cpp)
target_link_libraries(gateway_hostile_test PRIVATE GTest::gtest_main Threads::Threads)
target_compile_definitions(gateway_hostile_test PRIVATE
    VORLAN_SIM_PATH="$<TARGET_FILE:vorlan-sim>" VORLAN_GATEWAY_PATH="$<TARGET_FILE:vorlan-gateway>"
    MOSQUITTO_PATH="${MOSQUITTO_PROGRAM}" MOSQUITTO_SUB_PATH="${MOSQUITTO_SUB_PROGRAM}"
    MOSQUITTO_PUB_PATH="${MOSQUITTO_PUB_PROGRAM}")
add_dependencies(gateway_hostile_test vorlan-sim vorlan-gateway)
gtest_discover_tests(gateway_hostile_test DISCOVERY_TIMEOUT 30 PROPERTIES TIMEOUT 300 LABELS gateway)
