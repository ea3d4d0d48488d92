# SPDX-License-Identifier: MIT
# Fails when a C, C++ or CMake source file under -DTOP=<folder> lacks its licence line among
# its first three lines (a shebang or an XML declaration may come first).
set(faults)
set(checked 0)
foreach(part app bench bridgehid cmake fuzz platform plugin portivo soak tests tools)
    file(GLOB_RECURSE candidates LIST_DIRECTORIES false
        "${TOP}/${part}/*.c" "${TOP}/${part}/*.cpp" "${TOP}/${part}/*.h" "${TOP}/${part}/*.cmake"
        "${TOP}/${part}/CMakeLists.txt" "${TOP}/${part}/*.ui")
    foreach(file ${candidates})
        file(STRINGS ${file} head LIMIT_COUNT 3)
        math(EXPR checked "${checked} + 1")
        if(NOT head MATCHES "SPDX-License-Identifier: MIT")
            list(APPEND faults ${file})
        endif()
    endforeach()
endforeach()
file(STRINGS ${TOP}/CMakeLists.txt head LIMIT_COUNT 3)
if(NOT head MATCHES "SPDX-License-Identifier: MIT")
    list(APPEND faults ${TOP}/CMakeLists.txt)
endif()
if(checked EQUAL 0)
    message(FATAL_ERROR "no source file found under ${TOP}")
endif()
if(faults)
    list(JOIN faults "\n  " text)
    message(FATAL_ERROR "without the line \"SPDX-License-Identifier: MIT\":\n  ${text}")
endif()
message(STATUS "${checked} source files, each with its licence line")
