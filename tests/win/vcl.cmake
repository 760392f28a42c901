# In-process tests of the form layer (platform/vcl) and of the two form
# descriptions, run under Wine; every message box goes to a recording service.
file(GLOB VCL_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/vcl_*.cpp)
add_executable(vcl_test ${VCL_TEST_SOURCES} ${CMAKE_CURRENT_SOURCE_DIR}/vcl_test.rc)
target_include_directories(vcl_test PRIVATE ${TARNOCK_ROOT}/resources)
file(GLOB VCL_TEST_RESOURCES ${TARNOCK_ROOT}/resources/forms/* ${TARNOCK_ROOT}/resources/image1.bmp)
set_source_files_properties(${CMAKE_CURRENT_SOURCE_DIR}/vcl_test.rc PROPERTIES OBJECT_DEPENDS "${VCL_TEST_RESOURCES}")
target_link_libraries(vcl_test PRIVATE vcl GTest::gtest)
add_test(NAME vcl COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:vcl_test>)
set_tests_properties(vcl PROPERTIES TIMEOUT 300)
