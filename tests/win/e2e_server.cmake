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

# A hostile client for the bad calls a script cannot make.
add_executable(e2e_hostile_client ${CMAKE_CURRENT_SOURCE_DIR}/e2e_hostile_client.cpp)
target_link_libraries(e2e_hostile_client PRIVATE tarnock_tlb)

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
    # Then the hostile clients, and a client killed while it holds its object
    # (its server closed by the operator when the UI driver is there).
    set(_e2e_ui "")
    if(TARGET uidriver)
        set(_e2e_ui --uidriver $<TARGET_FILE:uidriver>)
    endif()
    add_test(NAME e2e_server
             COMMAND ${_e2e_sim} ${_e2e} --server $<TARGET_FILE:Tarnock>
                     --early-bound $<TARGET_FILE:early_bound> --hostile-client $<TARGET_FILE:e2e_hostile_client>
                     ${_e2e_ui} --scenarios automation-start,hostile,killed-client)
    set_tests_properties(e2e_server PROPERTIES TIMEOUT 600 RESOURCE_LOCK tarnock_registry)
    if(TARGET uidriver)
        add_test(NAME e2e_server_window
                 COMMAND ${_e2e_sim} ${_e2e} --server $<TARGET_FILE:Tarnock>
                         --early-bound $<TARGET_FILE:early_bound> --uidriver $<TARGET_FILE:uidriver>
                         --scenarios automation-window,window)
        set_tests_properties(e2e_server_window PROPERTIES TIMEOUT 600 RESOURCE_LOCK tarnock_registry)
    endif()
endif()
