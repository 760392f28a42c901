# In-process tests of the COM layer, the automation object and registration.
# Both write the type library's and the class's registration into the prefix
# (pointing at the test programs): they hold the lock "tarnock_registry",
# which any test that relies on Tarnock.exe's registration should hold too.
add_executable(com_object_test ${CMAKE_CURRENT_SOURCE_DIR}/com_object_test.cpp)
target_link_libraries(com_object_test PRIVATE server server_res GTest::gtest_main)
add_test(NAME com_object COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:com_object_test>)
set_tests_properties(com_object PROPERTIES TIMEOUT 120 RESOURCE_LOCK tarnock_registry)

add_executable(com_registration_test ${CMAKE_CURRENT_SOURCE_DIR}/com_registration_test.cpp)
target_link_libraries(com_registration_test PRIVATE server server_res GTest::gtest)
add_test(NAME com_registration COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:com_registration_test>)
set_tests_properties(com_registration PROPERTIES TIMEOUT 300 RESOURCE_LOCK tarnock_registry)
