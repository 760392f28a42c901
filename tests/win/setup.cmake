# The setup program under Wine in a fresh prefix of its own: install, use,
# uninstall; refused while the program runs; upgrade. In the 32-bit tree on
# the product's setup (skipped where 32-bit programs cannot run); in the
# 64-bit tree on its 64-bit twin, so that the steps run on such machines too.
if(TARGET setup)
    add_test(NAME setup_install
             COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/setup_test.sh ${TARNOCK_SETUP}
                     ${TARNOCK_SETUP_STAGE} ${PROJECT_VERSION} ${CMAKE_CURRENT_BINARY_DIR}/setup-test)
    set_tests_properties(setup_install PROPERTIES TIMEOUT 900 SKIP_RETURN_CODE 77)
endif()
