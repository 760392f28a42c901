# The 32-bit product as a Windows user gets it, checked from its file (this
# machine cannot run it). setup.sh names the product's file; a tree without it
# (a developer's own, the sanitizer trees) has no such test.
set(TARNOCK_PRODUCT_EXE "" CACHE FILEPATH "The i686 Tarnock.exe that pe_guard checks")
if(TARNOCK_PRODUCT_EXE)
    add_executable(pe_guard ${CMAKE_CURRENT_LIST_DIR}/pe_guard.cpp)
    add_test(NAME pe_guard_product COMMAND pe_guard ${TARNOCK_PRODUCT_EXE})
    # The guard itself: the 64-bit twin, where one is built, must be refused
    # for exactly what differs (skipped where there is none).
    add_test(NAME pe_guard_refuses_64bit COMMAND bash -c [=[
        [ -f "$2" ] || exit 77
        out=$("$1" "$2"); rc=$?
        echo "$out"
        [ $rc -eq 1 ] && grep -q '^FAIL: PE32 image' <<<"$out" && grep -q '^FAIL: machine i386' <<<"$out" &&
            grep -q '^FAIL: type library for SYS_WIN32' <<<"$out" && ! grep -q '^FAIL: imports' <<<"$out"
    ]=] pe_guard $<TARGET_FILE:pe_guard> ${TARNOCK_ROOT}/build/win64/bin/Tarnock.exe)
    set_tests_properties(pe_guard_refuses_64bit PROPERTIES SKIP_RETURN_CODE 77)
endif()
