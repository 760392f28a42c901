# End-to-end automation tests: real clients (Wine's script host with the
# VBScript and JScript examples, the early-bound C++ example) against a
# server on the simulated bus. They register the server in the prefix, so
# they hold the lock "tarnock_registry" like the in-process COM tests.
if(NOT TARGET early_bound)
    add_subdirectory(${TARNOCK_ROOT}/examples ${CMAKE_CURRENT_BINARY_DIR}/examples)
endif()

# The stand-in for Tarnock.exe: the same server module and object over the
# bus engine, configured from its command line instead of the window.
add_executable(e2e_bus_server ${CMAKE_CURRENT_SOURCE_DIR}/e2e_server.cpp)
target_link_libraries(e2e_bus_server PRIVATE server server_res win32_line)

set(_e2e ${CMAKE_CURRENT_SOURCE_DIR}/e2e_server.sh)
set(_e2e_sim ${TARNOCK_ROOT}/scripts/with-sim --stations 3,7 --inputs 7=0xF0 --)
add_test(NAME e2e_server_standin
         COMMAND ${_e2e_sim} ${_e2e} --server $<TARGET_FILE:e2e_bus_server>
                 --early-bound $<TARGET_FILE:early_bound> --scenarios automation-start,standin)
set_tests_properties(e2e_server_standin PROPERTIES TIMEOUT 600 RESOURCE_LOCK tarnock_registry)

# The program itself: COM starting it; and worked through its window by the
# UI driver: a COM-started one ending with its window shown; server mode,
# the selection kept, Stop keeping the mode, the terminate check's question.
if(TARGET Tarnock)
    add_test(NAME e2e_server
             COMMAND ${_e2e_sim} ${_e2e} --server $<TARGET_FILE:Tarnock>
                     --early-bound $<TARGET_FILE:early_bound> --scenarios automation-start)
    set_tests_properties(e2e_server PROPERTIES TIMEOUT 600 RESOURCE_LOCK tarnock_registry)
    if(TARGET uidriver)
        add_test(NAME e2e_server_window
                 COMMAND ${_e2e_sim} ${_e2e} --server $<TARGET_FILE:Tarnock>
                         --early-bound $<TARGET_FILE:early_bound> --uidriver $<TARGET_FILE:uidriver>
                         --scenarios automation-window,window)
        set_tests_properties(e2e_server_window PROPERTIES TIMEOUT 600 RESOURCE_LOCK tarnock_registry)
    endif()
endif()
