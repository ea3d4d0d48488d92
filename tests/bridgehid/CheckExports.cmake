# SPDX-License-Identifier: MIT
# Fails unless the library exports exactly the Zarnik functions, undecorated, each in the
# version node NODE (ZARNIKDLL_<major>). Run with -DLIBRARY=<path to libZarnikDLL.so> -DNODE=<node>.
set(expected
    ZarnikClearThreadData ZarnikCloseDevice ZarnikDllInt ZarnikGetAttributes ZarnikGetBufferLen
    ZarnikGetCFG ZarnikGetDevicePath ZarnikGetHidGuid ZarnikGetThreadDataLen ZarnikInitThreadData
    ZarnikOpenDevice ZarnikOpenDevicePath ZarnikReadData ZarnikReadThreadData ZarnikReset
    ZarnikSetCFG ZarnikSetDEF ZarnikSetTimeOut ZarnikStopThread ZarnikWriteData)
execute_process(COMMAND nm -D --defined-only ${LIBRARY}
    OUTPUT_VARIABLE output RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()
string(REGEX MATCHALL "[^\n]+" lines "${output}")
set(exported)
foreach(line ${lines})
    string(REGEX REPLACE "^[0-9a-fA-F]* *[A-Za-z] " "" name "${line}")
    # The node itself is an absolute symbol of its own.
    if(name STREQUAL NODE)
        continue()
    endif()
    if(NOT name MATCHES "@@${NODE}$")
        message(FATAL_ERROR "${name} is not in the version node ${NODE}")
    endif()
    string(REGEX REPLACE "@@.*$" "" name "${name}")
    list(APPEND exported ${name})
endforeach()
list(SORT exported)
list(SORT expected)
if(NOT exported STREQUAL expected)
    message(FATAL_ERROR "exports differ\n  got:      ${exported}\n  expected: ${expected}")
endif()
list(LENGTH exported count)
message(STATUS "${count} exports as expected")
