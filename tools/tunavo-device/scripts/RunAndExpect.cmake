# Runs the simulated device with a script and fails unless it exits 0 and its output holds every expected
# line, in order. Used by CTest as:
#   cmake -DDEVICE=<tunavo-device> -DSCRIPT=<file> -DSHOTS=<folder> -DEXPECT=<a;b;...> -P RunAndExpect.cmake
execute_process(COMMAND ${DEVICE} --script ${SCRIPT} --shots ${SHOTS}
    OUTPUT_VARIABLE output ERROR_VARIABLE errors RESULT_VARIABLE result)
message("${output}")
if(NOT result EQUAL 0)
    message(FATAL_ERROR "the device exited with ${result}:\n${errors}")
endif()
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
