# uidriver.exe against a small window of our own that answers the same hooks
# as the form layer; a host-side script runs one driver command per case.
add_executable(uidriver_target WIN32 ${CMAKE_CURRENT_SOURCE_DIR}/uidriver_target.cpp)
target_link_libraries(uidriver_target PRIVATE user32 gdi32 comctl32)
add_test(NAME uidriver
         COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/uidriver_test.sh $<TARGET_FILE:uidriver> $<TARGET_FILE:uidriver_target>)
set_tests_properties(uidriver PROPERTIES TIMEOUT 300 SKIP_RETURN_CODE 77)
