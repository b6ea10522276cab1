# The source checks, registered as tests (label "source"); included at the end of the root CMakeLists.txt,
# once every target exists.
#
# source.includes: a file includes only its own folder's code and that of the targets its folder links. For
# a module that is its own folder and its DEPS, directly: a module's public dependencies reach its
# dependants through the link, but a module that includes a header names that module in its DEPS, so each
# CMakeLists.txt states every dependency its code has and the build order keeps them pointing backwards.
# A module's tests/ files may include what the module may, plus what the test executable links
# (tests/support, the tunavo_tests LIBS such as content_server). Everything else (tools, benches, scenarios,
# the entry point) is a leaf that no module depends on: it may include whatever it links, directly or
# through what it links. The folders and their links are read from the targets, so a module that moves
# only needs the module list updated.
#
# source.format: every C++ file is formatted with the root .clang-format, checked with the clang-format of
# Debian 12 (14; scripts/bootstrap installs it): other versions format some constructs differently.

# The folder (relative to the project) whose files a target is built from: where it is defined, or for a
# target defined in the root CMakeLists.txt, the folder of its first source.
function(_tunavo_target_folder target out_var)
    get_target_property(dir ${target} SOURCE_DIR)
    if(dir STREQUAL PROJECT_SOURCE_DIR)
        get_target_property(sources ${target} SOURCES)
        list(GET sources 0 first)
        cmake_path(ABSOLUTE_PATH first BASE_DIRECTORY ${PROJECT_SOURCE_DIR})
        cmake_path(GET first PARENT_PATH dir)
    endif()
    cmake_path(RELATIVE_PATH dir BASE_DIRECTORY ${PROJECT_SOURCE_DIR})
    set(${out_var} ${dir} PARENT_SCOPE)
endfunction()

# The project's own targets a target links directly. Link items wrapped in a generator expression such as
# $<LINK_LIBRARY:WHOLE_ARCHIVE,x> count as x; outside (imported) libraries are left out.
function(_tunavo_linked_targets target out_var)
    set(linked "")
    get_target_property(type ${target} TYPE)
    set(items "")
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
        get_target_property(direct ${target} LINK_LIBRARIES)
        if(direct)
            list(APPEND items ${direct})
        endif()
    endif()
    get_target_property(interface ${target} INTERFACE_LINK_LIBRARIES)
    if(interface)
        list(APPEND items ${interface})
    endif()
    foreach(item IN LISTS items)
        string(REGEX REPLACE "^\\$<LINK_LIBRARY:[^,>]*,([^>]*)>$" "\\1" item "${item}")
        string(REGEX REPLACE "^\\$<LINK_ONLY:([^>]*)>$" "\\1" item "${item}")
        if(item MATCHES "^[$]<|^::@" OR NOT TARGET ${item})
            continue()
        endif()
        get_target_property(imported ${item} IMPORTED)
        if(NOT imported)
            list(APPEND linked ${item})
        endif()
    endforeach()
    set(${out_var} ${linked} PARENT_SCOPE)
endfunction()

# The folders of the targets a target links: directly, or with TRANSITIVE everything they link in turn.
function(_tunavo_linked_folders target mode out_var)
    _tunavo_linked_targets(${target} pending)
    set(seen "")
    set(folders "")
    while(pending)
        list(POP_FRONT pending item)
        if(item IN_LIST seen)
            continue()
        endif()
        list(APPEND seen ${item})
        _tunavo_target_folder(${item} folder)
        list(APPEND folders ${folder})
        if(mode STREQUAL "TRANSITIVE")
            _tunavo_linked_targets(${item} more)
            list(APPEND pending ${more})
        endif()
    endwhile()
    set(${out_var} ${folders} PARENT_SCOPE)
endfunction()

function(_tunavo_collect_targets dir out_var)
    get_directory_property(targets DIRECTORY ${dir} BUILDSYSTEM_TARGETS)
    get_directory_property(subdirs DIRECTORY ${dir} SUBDIRECTORIES)
    foreach(sub IN LISTS subdirs)
        _tunavo_collect_targets(${sub} more)
        list(APPEND targets ${more})
    endforeach()
    set(${out_var} ${targets} PARENT_SCOPE)
endfunction()

# Writes the include rules: the folders that own code, and for each the folders it may include (its tests/
# files separately).
function(_tunavo_write_include_rules file)
    _tunavo_collect_targets(${PROJECT_SOURCE_DIR} targets)
    set(module_folders "")
    get_property(modules GLOBAL PROPERTY TUNAVO_MODULES)
    foreach(module IN LISTS modules)
        _tunavo_target_folder(${module} folder)
        list(APPEND module_folders ${folder})
    endforeach()
    set(owners "")
    foreach(target IN LISTS targets)
        get_target_property(type ${target} TYPE)
        if(NOT type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|OBJECT_LIBRARY|INTERFACE_LIBRARY|EXECUTABLE)$")
            continue()
        endif()
        _tunavo_target_folder(${target} folder)
        # A module's code sees its direct dependencies only; the rest links them whole.
        set(mode TRANSITIVE)
        if(folder IN_LIST module_folders)
            set(mode DIRECT)
        endif()
        _tunavo_linked_folders(${target} ${mode} linked)
        # A test executable: every source in a tests/ folder.
        set(kind ALLOW)
        if(type STREQUAL "EXECUTABLE")
            get_target_property(sources ${target} SOURCES)
            set(kind TESTS_ALLOW)
            foreach(source IN LISTS sources)
                cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${PROJECT_SOURCE_DIR}/${folder})
                cmake_path(RELATIVE_PATH source BASE_DIRECTORY ${PROJECT_SOURCE_DIR})
                if(NOT source MATCHES "(^|/)tests/")
                    set(kind ALLOW)
                endif()
            endforeach()
        endif()
        list(APPEND owners ${folder})
        list(APPEND ${kind}__${folder} ${folder} ${linked})
    endforeach()
    list(REMOVE_DUPLICATES owners)
    list(SORT owners)
    set(text "# Generated by tools/check-includes/SourceChecks.cmake at configure time.\n")
    string(APPEND text "set(OWNERS \"${owners}\")\n")
    foreach(owner IN LISTS owners)
        set(allow ${ALLOW__${owner}} ${owner})
        list(REMOVE_DUPLICATES allow)
        string(APPEND text "set(\"ALLOW__${owner}\" \"${allow}\")\n")
        if(DEFINED TESTS_ALLOW__${owner})
            list(APPEND allow ${TESTS_ALLOW__${owner}})
            list(REMOVE_DUPLICATES allow)
            string(APPEND text "set(\"TESTS_ALLOW__${owner}\" \"${allow}\")\n")
        endif()
    endforeach()
    file(WRITE ${file} "${text}")
endfunction()

set(_tunavo_include_rules ${PROJECT_BINARY_DIR}/include-rules.cmake)
_tunavo_write_include_rules(${_tunavo_include_rules})
add_test(NAME source.includes
    COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR} -DRULES=${_tunavo_include_rules}
            -P ${CMAKE_CURRENT_LIST_DIR}/CheckIncludes.cmake)

find_program(TUNAVO_CLANG_FORMAT NAMES clang-format-14 clang-format)
add_test(NAME source.format
    COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR} -DCLANG_FORMAT=${TUNAVO_CLANG_FORMAT}
            -P ${CMAKE_CURRENT_LIST_DIR}/CheckFormat.cmake)
set_tests_properties(source.includes source.format PROPERTIES LABELS source TIMEOUT 120)
