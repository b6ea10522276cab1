# cmake -DSOURCE=<folder> -DDEST=<folder> -DSTAMP=<file> -DDEPFILE=<file> -P CopyResources.cmake
# Copies the files of SOURCE into DEST (those that changed; what DEST holds besides is kept: the build adds
# its drawn pictures and generated files there), then writes DEPFILE naming every file and folder of SOURCE
# and touches STAMP. The build reruns the copy only when one of them changes: an edited file, or a folder
# whose entries were added, removed or renamed.
cmake_minimum_required(VERSION 3.25)
foreach(var SOURCE DEST STAMP DEPFILE)
    if(NOT ${var})
        message(FATAL_ERROR "usage: cmake -DSOURCE=<folder> -DDEST=<folder> -DSTAMP=<file> -DDEPFILE=<file> "
            "-P CopyResources.cmake")
    endif()
endforeach()
file(GLOB_RECURSE entries LIST_DIRECTORIES true ${SOURCE}/*)
file(MAKE_DIRECTORY ${DEST})
# file(COPY) copies a file only when its time or size differ, and keeps the source's times.
file(COPY ${SOURCE}/ DESTINATION ${DEST})
set(text "")
foreach(entry IN ITEMS ${SOURCE} LISTS entries)
    # Depfile syntax: spaces, '#' and '$' escaped.
    string(REPLACE "\\" "\\\\" entry "${entry}")
    string(REPLACE " " "\\ " entry "${entry}")
    string(REPLACE "#" "\\#" entry "${entry}")
    string(REPLACE "$" "$$" entry "${entry}")
    string(APPEND text " \\\n  ${entry}")
endforeach()
file(WRITE ${DEPFILE} "${STAMP}:${text}\n")
file(TOUCH ${STAMP})
