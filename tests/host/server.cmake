# Host tests of the automation server's portable rules.
include(GoogleTest)
if(NOT TARGET GTest::gtest_main)
    find_package(GTest REQUIRED)
endif()
add_executable(server_rules_test ${TARNOCK_ROOT}/tests/host/server_rules_test.cpp)
target_link_libraries(server_rules_test PRIVATE bus GTest::gtest_main)
gtest_discover_tests(server_rules_test DISCOVERY_TIMEOUT 30)

# The station selection dialog's OK rule.
add_executable(selection_test ${TARNOCK_ROOT}/tests/host/selection_test.cpp)
target_link_libraries(selection_test PRIVATE bus GTest::gtest_main)
gtest_discover_tests(selection_test DISCOVERY_TIMEOUT 30)
