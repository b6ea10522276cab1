# Included by the source checks run with -P. project_files(OUT SOURCE_DIR PATTERN...) sets OUT to the
# project's files matching the globs (say "*.h"), relative to SOURCE_DIR: from git in a checkout (tracked,
# and new ones not ignored, without those deleted but still in the index and without build folders inside
# the checkout that .gitignore does not name, as `cmake -B b` makes), else every match outside build and
# hidden folders.
function(project_files out source_dir)
    execute_process(COMMAND git ls-files --cached --others --exclude-standard -- ${ARGN}
        WORKING_DIRECTORY ${source_dir} OUTPUT_VARIABLE listed RESULT_VARIABLE status ERROR_QUIET)
    set(files "")
    if(status EQUAL 0 AND EXISTS ${source_dir}/.git)
        string(REGEX REPLACE "\n$" "" listed "${listed}")
        string(REPLACE "\n" ";" listed "${listed}")
        foreach(file IN LISTS listed)
            if(EXISTS ${source_dir}/${file})
                list(APPEND files ${file})
            endif()
        endforeach()
        file(GLOB caches RELATIVE ${source_dir} ${source_dir}/*/CMakeCache.txt)
        foreach(cache IN LISTS caches)
            cmake_path(GET cache PARENT_PATH folder)
            list(FILTER files EXCLUDE REGEX "^${folder}/")
        endforeach()
    else()
        set(globs "")
        foreach(pattern IN LISTS ARGN)
            list(APPEND globs ${source_dir}/${pattern})
        endforeach()
        file(GLOB_RECURSE files RELATIVE ${source_dir} ${globs})
        list(FILTER files EXCLUDE REGEX "^(build[^/]*|\\.[^/]*)/")
    endif()
    set(${out} ${files} PARENT_SCOPE)
endfunction()
