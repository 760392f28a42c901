# The station selection dialog (window/SelStat) in-process under Wine.
add_executable(selstat_test ${CMAKE_CURRENT_SOURCE_DIR}/selstat_test.cpp ${TARNOCK_ROOT}/window/SelStat.cpp
                            ${CMAKE_CURRENT_SOURCE_DIR}/selstat_test.rc)
target_include_directories(selstat_test PRIVATE ${TARNOCK_ROOT}/resources)
file(GLOB SELSTAT_TEST_RESOURCES ${TARNOCK_ROOT}/resources/forms/*)
set_source_files_properties(${CMAKE_CURRENT_SOURCE_DIR}/selstat_test.rc PROPERTIES
                            OBJECT_DEPENDS "${SELSTAT_TEST_RESOURCES}")
target_link_libraries(selstat_test PRIVATE vcl GTest::gtest)
add_test(NAME selstat COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:selstat_test>)
set_tests_properties(selstat PROPERTIES TIMEOUT 120)
