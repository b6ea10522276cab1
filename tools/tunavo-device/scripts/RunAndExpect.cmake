# Runs the simulated device with a script and fails unless it exits 0 (or EXIT when given: 137 for a script
# that ends in `kill`) and its output holds every expected line, in order, and none of the FORBID ones.
# Used by CTest as:
#   cmake -DDEVICE=<tunavo-device> -DSCRIPT=<file> -DSHOTS=<folder> -DEXPECT=<a;b;...> [-DFORBID=<a;b;...>]
#         [-DEXIT=<code>] -P RunAndExpect.cmake
execute_process(COMMAND ${DEVICE} --script ${SCRIPT} --shots ${SHOTS}
    OUTPUT_VARIABLE output ERROR_VARIABLE errors RESULT_VARIABLE result)
message("${output}")
if(NOT DEFINED EXIT)
    set(EXIT 0)
endif()
if(NOT result STREQUAL EXIT)
    message(FATAL_ERROR "the device exited with ${result}, not ${EXIT}:\n${errors}")
endif()
foreach(forbidden IN LISTS FORBID)
    string(FIND "${output}" "${forbidden}" at)
    if(NOT at EQUAL -1)
        message(FATAL_ERROR "the output holds \"${forbidden}\"")
    endif()
endforeach()
set(rest "${output}")
foreach(expected IN LISTS EXPECT)
    string(FIND "${rest}" "${expected}" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "the output does not hold \"${expected}\" (in order)")
    endif()
    string(LENGTH "${expected}" length)
    math(EXPR after "${at} + ${length}")
    string(SUBSTRING "${rest}" ${after} -1 rest)
endforeach()
