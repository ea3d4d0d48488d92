# SPDX-License-Identifier: MIT
# meterdesk_require_program(<var> <program> PACKAGE <package> WHY <its use> [PATHS <dirs...>])
#
# find_program for a tool the build cannot do without: a missing one stops the configuration
# with the package that brings it, instead of leaving out what needs it.
function(meterdesk_require_program var program)
    cmake_parse_arguments(P "" "PACKAGE;WHY" "PATHS" ${ARGN})
    find_program(${var} ${program} PATHS ${P_PATHS})
    if(NOT ${var} OR NOT EXISTS "${${var}}")
        # Searched again at the next configuration, once the package is there.
        unset(${var} CACHE)
        message(FATAL_ERROR "${program} not found (${P_WHY}): "
            "install the package ${P_PACKAGE}, which scripts/packages.txt lists.")
    endif()
endfunction()
