# Tarnock.exe end to end: the program under Wine on the simulated bus (the
# host tree's vorlan-sim on the prefix's COM3, so the window tests on COM2
# need not wait), worked through its window by uidriver.exe. The program
# registers itself at each start: it holds "tarnock_registry" like the
# other tests that rely on the registration.
if(TARGET Tarnock AND TARGET uidriver)
    add_test(NAME e2e_window
             COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/e2e_window.sh --tarnock $<TARGET_FILE:Tarnock>
                     --uidriver $<TARGET_FILE:uidriver> --com 3)
    set_tests_properties(e2e_window PROPERTIES TIMEOUT 900 RESOURCE_LOCK tarnock_registry
                                               SKIP_RETURN_CODE 77)
endif()
