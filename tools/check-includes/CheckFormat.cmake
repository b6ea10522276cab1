# cmake -DSOURCE_DIR=<project> -DCLANG_FORMAT=<clang-format> -P CheckFormat.cmake
# Fails, naming each place, when a C++ file of the project (every .cpp and .h git knows of or would add) is
# not formatted as the root .clang-format says. The clang-format of Debian 12 (14) decides: other versions
# format some constructs differently, so they are refused rather than trusted.
cmake_minimum_required(VERSION 3.25)
if(NOT SOURCE_DIR)
    message(FATAL_ERROR "usage: cmake -DSOURCE_DIR=<project> -DCLANG_FORMAT=<clang-format> -P CheckFormat.cmake")
endif()
if(NOT CLANG_FORMAT OR NOT EXISTS "${CLANG_FORMAT}")
    message(FATAL_ERROR "clang-format 14 was not found (Debian 12's clang-format package; scripts/bootstrap "
        "installs it); configure again once it is installed")
endif()
execute_process(COMMAND ${CLANG_FORMAT} --version OUTPUT_VARIABLE version RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT version MATCHES "version 14\\.")
    string(STRIP "${version}" version)
    message(FATAL_ERROR "${CLANG_FORMAT} is '${version}'; the check needs clang-format 14, Debian 12's "
        "(other versions format differently)")
endif()

# The files, as ProjectFiles.cmake finds them.
include(${CMAKE_CURRENT_LIST_DIR}/ProjectFiles.cmake)
project_files(files ${SOURCE_DIR} "*.cpp" "*.h")
if(NOT files)
    message(FATAL_ERROR "no C++ files found under ${SOURCE_DIR}")
endif()

execute_process(COMMAND ${CLANG_FORMAT} --dry-run -Werror --style=file ${files}
    WORKING_DIRECTORY ${SOURCE_DIR} RESULT_VARIABLE status ERROR_VARIABLE report)
if(NOT status EQUAL 0)
    # One line per file: its first difference.
    string(REGEX MATCHALL "[^\n]+:[0-9]+:[0-9]+: (error|warning): code should be clang-formatted" places "${report}")
    set(shown "")
    set(text "")
    foreach(place IN LISTS places)
        string(REGEX MATCH "^([^:]+):([0-9]+)" _ "${place}")
        if(NOT CMAKE_MATCH_1 IN_LIST shown)
            list(APPEND shown ${CMAKE_MATCH_1})
            string(APPEND text "${CMAKE_MATCH_1}:${CMAKE_MATCH_2}: first line that differs\n")
        endif()
    endforeach()
    if(NOT shown)
        set(text "${report}")
    endif()
    message(NOTICE "${text}")
    message(FATAL_ERROR "Files not formatted as the root .clang-format says; `clang-format -i FILE` "
        "formats one.")
endif()
list(LENGTH files count)
message(STATUS "${count} files are formatted")
