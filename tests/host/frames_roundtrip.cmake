# The engine's frames through the simulator's decoder and back, at random.
if(NOT TARGET GTest::gtest_main)
    find_package(GTest REQUIRED)
endif()
include(GoogleTest)

add_executable(frames_roundtrip_test ${CMAKE_CURRENT_LIST_DIR}/frames_roundtrip_test.cpp)
target_link_libraries(frames_roundtrip_test PRIVATE bus sim_core GTest::gtest_main)
gtest_discover_tests(frames_roundtrip_test DISCOVERY_TIMEOUT 30)
