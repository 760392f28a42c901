# The line monitor on the Windows side: vorlan-monitor.exe replays as the
# host build does and listens on a COM port linked to the simulator's tap;
# and the host's monitor on the tap while Tarnock.exe polls, worked through
# its window (the simulator on COM4; the tap is a link of its own).
if(TARGET vorlan-monitor)
    add_test(NAME monitor_win
             COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/monitor_win.sh --exe $<TARGET_FILE:vorlan-monitor>)
    set_tests_properties(monitor_win PROPERTIES TIMEOUT 300 SKIP_RETURN_CODE 77)
endif()
if(TARGET Tarnock AND TARGET uidriver)
    add_test(NAME e2e_window_monitor
             COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/e2e_window.sh --tarnock $<TARGET_FILE:Tarnock>
                     --uidriver $<TARGET_FILE:uidriver> --com 4 --scenarios monitor)
    set_tests_properties(e2e_window_monitor PROPERTIES TIMEOUT 600 RESOURCE_LOCK tarnock_registry
                                                       SKIP_RETURN_CODE 77)
endif()
