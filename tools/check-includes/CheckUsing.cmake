# cmake -DSOURCE_DIR=<project> -DJOINED=<build>/joined-sources.txt -P CheckUsing.cmake
# Fails, naming each file and line, when a header outside tests/ folders, or a source file compiled together
# with others (listed in JOINED by SourceChecks.cmake), has a using-directive at file scope: a line that
# starts `using namespace` (the formatter indents nothing else at namespace scope, and everything in a
# function). In a unity build such a directive reaches every file after it in its unit, so a file can compile
# there and fail on its own. Qualify the names, or put the directive inside a function.
cmake_minimum_required(VERSION 3.25)
if(NOT SOURCE_DIR OR NOT JOINED)
    message(FATAL_ERROR "usage: cmake -DSOURCE_DIR=<project> -DJOINED=<joined-sources.txt> -P CheckUsing.cmake")
endif()
if(NOT EXISTS ${JOINED})
    message(FATAL_ERROR "${JOINED} is missing: configure the build first")
endif()
file(STRINGS ${JOINED} files)

# The headers, as ProjectFiles.cmake finds them.
include(${CMAKE_CURRENT_LIST_DIR}/ProjectFiles.cmake)
project_files(headers ${SOURCE_DIR} "*.h")
list(FILTER headers EXCLUDE REGEX "(^|/)tests/")
list(APPEND files ${headers})

set(text "")
set(checked 0)
foreach(file IN LISTS files)
    if(NOT EXISTS ${SOURCE_DIR}/${file})
        continue()
    endif()
    math(EXPR checked "${checked} + 1")
    file(STRINGS ${SOURCE_DIR}/${file} found REGEX "^using namespace ")
    if(found)
        # The line numbers: the lines before each one found.
        file(READ ${SOURCE_DIR}/${file} content)
        foreach(line IN LISTS found)
            string(FIND "\n${content}" "\n${line}" at)
            string(SUBSTRING "\n${content}" 0 ${at} before)
            string(REGEX MATCHALL "\n" breaks "${before}")
            list(LENGTH breaks number)
            math(EXPR number "${number} + 1")
            string(APPEND text "${file}:${number}: ${line}\n")
        endforeach()
    endif()
endforeach()
if(text)
    message(NOTICE "${text}")
    message(FATAL_ERROR "File-scope using-directives in files a unity build joins to others: qualify the "
        "names (or use the directive inside a function).")
endif()
message(STATUS "${checked} files hold no file-scope using-directive")
