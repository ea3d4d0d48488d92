# SPDX-License-Identifier: MIT
# meterdesk_add_test(NAME <name> SOURCES <files...> LIBS <targets...> [ENV <VAR=value...>])
#
# One QtTest executable per unit. Every test runs offscreen, on the virtual bench, in a fixed
# locale and with a settings/data home of its own, so no test sees the user's meter or files.
function(meterdesk_add_test)
    cmake_parse_arguments(T "" "NAME;TIMEOUT" "SOURCES;LIBS;ENV" ${ARGN})
    add_executable(${T_NAME} ${T_SOURCES})
    target_link_libraries(${T_NAME} PRIVATE Qt5::Test ${T_LIBS})
    add_test(NAME ${T_NAME} COMMAND ${T_NAME})
    if(NOT T_TIMEOUT)
        set(T_TIMEOUT 300)
    endif()
    set(home ${CMAKE_BINARY_DIR}/test-home/${T_NAME})
    # Each run starts from an empty home: a journal left by a run that was killed would bring the
    # recovery question up in front of the next one.
    add_test(NAME ${T_NAME}.home COMMAND ${CMAKE_COMMAND} -E rm -rf ${home}/config ${home}/data ${home}/state)
    set_tests_properties(${T_NAME}.home PROPERTIES FIXTURES_SETUP ${T_NAME}.home)
    set_tests_properties(${T_NAME} PROPERTIES
        FIXTURES_REQUIRED ${T_NAME}.home
        TIMEOUT ${T_TIMEOUT}
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;METERDESK_HID=virtual;LC_ALL=C.UTF-8;XDG_CONFIG_HOME=${home}/config;XDG_DATA_HOME=${home}/data;XDG_STATE_HOME=${home}/state;XDG_RUNTIME_DIR=${home}/runtime;${T_ENV}")
    file(MAKE_DIRECTORY ${home}/runtime)
endfunction()
