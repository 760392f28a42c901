# The main window (window/IO_Form) in-process under Wine: a fresh TForm1 per
# test, every box answered by a recording service; on COM2 the bus simulator
# answers as stations 5 (input 0xA5) and 7.
file(GLOB WINDOW_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/window_*.cpp)
add_executable(window_test ${WINDOW_TEST_SOURCES} ${CMAKE_CURRENT_SOURCE_DIR}/serial_sim.cpp
                           ${CMAKE_CURRENT_SOURCE_DIR}/window_test.rc)
target_include_directories(window_test PRIVATE ${TARNOCK_ROOT}/resources)
file(GLOB WINDOW_TEST_RESOURCES ${TARNOCK_ROOT}/resources/forms/* ${TARNOCK_ROOT}/resources/image1.bmp)
set_source_files_properties(${CMAKE_CURRENT_SOURCE_DIR}/window_test.rc PROPERTIES
                            OBJECT_DEPENDS "${WINDOW_TEST_RESOURCES}")
target_link_libraries(window_test PRIVATE window GTest::gtest ws2_32)
tarnock_add_win_test(NAME window TARGET window_test SIM --stations 5,7 --inputs 5=0xA5 TIMEOUT 300)
