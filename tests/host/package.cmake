# The Debian package of the tools, made from this tree and installed into a
# scratch root. Not in the sanitizer trees: the package holds release-style
# programs, and a sanitizer's runtime would only change their dependencies.
if(NOT CMAKE_CXX_FLAGS MATCHES "-fsanitize")
    add_test(NAME package_deb
             COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/package_deb_test.sh ${CMAKE_BINARY_DIR})
    set_tests_properties(package_deb PROPERTIES TIMEOUT 300)
endif()
