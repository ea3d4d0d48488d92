# SPDX-License-Identifier: MIT
# METERDESK_SANITIZE: a list of sanitizers for every target of the build, e.g. "address;undefined"
# or "thread". "fuzzer-no-link" adds libFuzzer's coverage hooks (clang only); the fuzz
# harnesses link the fuzzer itself.
set(METERDESK_SANITIZE "" CACHE STRING "Sanitizers to build with (address;undefined or thread)")

if(METERDESK_SANITIZE)
    if("address" IN_LIST METERDESK_SANITIZE AND "thread" IN_LIST METERDESK_SANITIZE)
        message(FATAL_ERROR "METERDESK_SANITIZE: address and thread cannot be combined")
    endif()
    string(REPLACE ";" "," sanitizers "${METERDESK_SANITIZE}")
    add_compile_options(-fsanitize=${sanitizers} -fno-omit-frame-pointer)
    if("undefined" IN_LIST METERDESK_SANITIZE)
        # A report is a failure, not a line in the log.
        add_compile_options(-fno-sanitize-recover=undefined)
        # The vptr check needs the type info of every class called through a pointer; the
        # plug-in's host test reaches the plug-in's class through QPluginLoader without
        # linking its code, so that check cannot link there.
        add_compile_options(-fno-sanitize=vptr)
    endif()
    set(linked ${METERDESK_SANITIZE})
    list(REMOVE_ITEM linked fuzzer-no-link)
    if(linked)
        string(REPLACE ";" "," sanitizers "${linked}")
        add_link_options(-fsanitize=${sanitizers})
    endif()
endif()

# Shared libraries refuse undefined symbols at link time, except in a clang sanitizer build:
# clang links the sanitizer runtime into the executables only, and the libraries call into it.
set(METERDESK_NO_UNDEFINED -Wl,--no-undefined)
if(METERDESK_SANITIZE AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    set(METERDESK_NO_UNDEFINED)
endif()
