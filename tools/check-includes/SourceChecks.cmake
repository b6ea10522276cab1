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

# The project's targets that compile files: libraries and programs.
function(_tunavo_compiled_targets out_var)
    _tunavo_collect_targets(${PROJECT_SOURCE_DIR} targets)
    set(compiled "")
    foreach(target IN LISTS targets)
        get_target_property(type ${target} TYPE)
        if(type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$")
            list(APPEND compiled ${target})
        endif()
    endforeach()
    set(${out_var} ${compiled} PARENT_SCOPE)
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
# Each is one process: about 14 processor-seconds for the format check (clang-format over every file), 3 for
# the include check. On a machine loaded at 40 on eight processors the format check took 119 s beside the
# header check (its limit was 120 s) and the include check 66 s: the limits leave room for a busier one.
set_tests_properties(source.includes source.format PROPERTIES LABELS source TIMEOUT 600)

# source.headers.<module>[.<n>]: every header of the project compiles on its own (it includes what it uses),
# with the flags of the target whose folder holds it (a tests/ header with its test executable's). A unity
# build would hide a header that leans on what an earlier file of its unit included. Each header is compiled
# once, syntax only, by a small ninja build of its own (header-check/), in tests of at most a dozen headers:
# one per module (kit/base, app/Themes with its subfolders; bench, fuzz and tests whole), a module with more
# in runs of twelve (source.headers.kit/ui.1 to .5). Each test compiles its headers one after another on one
# processor and CTest spreads the tests over the processors as it does the others: a part costs some 20
# processor-seconds, far from its limit however busy the machine is (the whole check in one test, in
# parallel by itself, passed its 20 minutes on a machine loaded at 28 to 44). A later run rechecks only the
# headers whose text or includes changed. The standard headers the build precompiles (TUNAVO_PCH_STD_HEADERS,
# and GoogleTest for tests/ headers) come precompiled, by the test source.headers.pch that every part
# requires; this halves the check's processor time: a header that leaves one of those out is not caught, as
# the build itself would not catch it. The headers are listed at configure time.
function(_tunavo_target_flags target out_var)
    set(defs "$<REMOVE_DUPLICATES:$<TARGET_PROPERTY:${target},COMPILE_DEFINITIONS>>")
    # The project's folder comes first with -I; the compiler's own folders are left out, as in the build.
    set(implicit ${PROJECT_SOURCE_DIR} ${CMAKE_CXX_IMPLICIT_INCLUDE_DIRECTORIES})
    list(TRANSFORM implicit REPLACE "([][+.*?()^$|\\])" "\\\\\\1")
    list(JOIN implicit "|" implicit)
    set(dirs "$<REMOVE_DUPLICATES:$<TARGET_PROPERTY:${target},INCLUDE_DIRECTORIES>>")
    set(dirs "$<FILTER:${dirs},EXCLUDE,^(${implicit})$>")
    set(options "$<REMOVE_DUPLICATES:$<TARGET_PROPERTY:${target},COMPILE_OPTIONS>>")
    set(flags "${CMAKE_CXX_FLAGS} ${CMAKE_CXX${CMAKE_CXX_STANDARD}_STANDARD_COMPILE_OPTION} -I${PROJECT_SOURCE_DIR}")
    string(APPEND flags " $<$<BOOL:${dirs}>:-isystem $<JOIN:${dirs}, -isystem >>")
    string(APPEND flags " $<$<BOOL:${defs}>:'-D$<JOIN:${defs},' '-D>'>")
    string(APPEND flags " $<$<BOOL:${options}>:'$<JOIN:${options},' '>'>")
    set(${out_var} "${flags}" PARENT_SCOPE)
endfunction()

# The module a header belongs to: the first two folders of the kit, the application and the tools (so
# app/Catalogue holds app/Catalogue/Feed), else the top folder (bench, fuzz, tests).
function(_tunavo_header_module header out_var)
    if(header MATCHES "^(kit|app|tools)/")
        string(REGEX MATCH "^[^/]+/[^/]+" module "${header}")
    else()
        string(REGEX REPLACE "/.*" "" module "${header}")
    endif()
    set(${out_var} ${module} PARENT_SCOPE)
endfunction()

function(_tunavo_write_header_check dir out_var)
    _tunavo_compiled_targets(targets)
    # For each folder, the target whose flags its headers take: a library before a program; for tests/
    # headers, the executable built from tests/ files.
    set(folders "")
    foreach(target IN LISTS targets)
        get_target_property(type ${target} TYPE)
        _tunavo_target_folder(${target} folder)
        get_target_property(sources ${target} SOURCES)
        set(kind CODE)
        if(type STREQUAL "EXECUTABLE" AND sources MATCHES "(^|/|;)tests/" AND NOT folder MATCHES "(^|/)tests(/|$)")
            set(kind TESTS)
        endif()
        if(NOT DEFINED ${kind}__${folder} OR (type MATCHES "LIBRARY" AND NOT ${kind}_LIB__${folder}))
            set(${kind}__${folder} ${target})
            if(type MATCHES "LIBRARY")
                set(${kind}_LIB__${folder} TRUE)
            endif()
        endif()
        list(APPEND folders ${folder})
    endforeach()
    list(REMOVE_DUPLICATES folders)

    # The headers of the top folders that build code (build folders inside the checkout are never among
    # them). A header in a folder that builds nothing itself (bench/support) takes the flags of a target
    # beside it under the same top folder.
    set(headers "")
    set(tops "")
    foreach(folder IN LISTS folders)
        string(REGEX REPLACE "/.*" "" top "${folder}")
        if(NOT top IN_LIST tops)
            list(APPEND tops ${top})
            file(GLOB_RECURSE found RELATIVE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/${top}/*.h)
            list(APPEND headers ${found})
        endif()
    endforeach()
    list(REMOVE_DUPLICATES headers)
    list(SORT headers)

    # The precompiled standard headers: one for code, one for tests/ headers, each built with the flags of
    # a target of its kind.
    set(prefix_code "")
    set(prefix_tests "")
    foreach(header IN LISTS TUNAVO_PCH_STD_HEADERS)
        string(APPEND prefix_code "#include ${header}\n")
    endforeach()
    set(prefix_tests "${prefix_code}#include <gtest/gtest.h>\n")
    set(generated "# Generated by tools/check-includes/SourceChecks.cmake at configure time.\n")
    set(text "${generated}")
    # Clang instantiates the templates the standard headers use when it builds the precompiled header (as
    # CMake has it do for the build's own): without that, every header checked instantiated them again at
    # its end: half of a small header's time, a sixth of the whole check's processor time.
    set(pch_options "")
    if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        set(pch_suffix pch)
        set(use_pch "-include-pch $pch")
        set(pch_options " -fpch-instantiate-templates")
    else()
        set(pch_suffix gch)
        set(use_pch "-include $prefix -Winvalid-pch")
    endif()
    string(APPEND text "rule pch\n  command = ${CMAKE_CXX_COMPILER} $flags${pch_options} -x c++-header $in -o $out -MD -MF $out.d\n")
    string(APPEND text "  depfile = $out.d\n  deps = gcc\n  description = precompiling $in\n")
    string(APPEND text "rule check\n  command = ${CMAKE_CXX_COMPILER} $flags ${use_pch} -fsyntax-only -x c++ /dev/null ")
    string(APPEND text "-include $in -MD -MF $out.d -MT $out && touch $out\n")
    string(APPEND text "  depfile = $out.d\n  deps = gcc\n  description = header $in\n")
    # rules.ninja: the two rules; pch.ninja: the precompiled headers (source.headers.pch); <module>.ninja:
    # the module's headers, with its own log and dependency files (builddir), so the modules' checks can run
    # at the same time. The precompiled headers are plain inputs there: a newer one rechecks every header.
    file(GLOB earlier ${dir}/*.ninja)  # parts that are no more are not left behind
    if(earlier)
        file(REMOVE ${earlier})
    endif()
    file(GENERATE OUTPUT ${dir}/rules.ninja CONTENT "${text}")
    set(text "${generated}include rules.ninja\nbuilddir = pch\n")
    foreach(kind code tests)
        # Written only when it changes, so a new configure does not recheck every header.
        file(CONFIGURE OUTPUT ${dir}/std-${kind}.h CONTENT "${prefix_${kind}}" @ONLY)
        set(reference ${CODE__kit/base})
        if(kind STREQUAL "tests")
            set(reference ${TESTS__kit/base})
        endif()
        _tunavo_target_flags(${reference} flags)
        string(APPEND text "build std-${kind}.h.${pch_suffix}: pch ${dir}/std-${kind}.h\n  flags = ${flags}\n")
    endforeach()
    file(GENERATE OUTPUT ${dir}/pch.ninja CONTENT "${text}")
    # Parts of at most this many headers: some 20 processor-seconds each.
    set(HeadersPerPart 12)
    foreach(header IN LISTS headers)
        _tunavo_header_module(${header} module)
        string(REPLACE "/" "_" module_id "${module}")
        if(NOT DEFINED headers__${module_id})
            set(headers__${module_id} 0)
            set(seen__${module_id} 0)
        endif()
        math(EXPR headers__${module_id} "${headers__${module_id}} + 1")
    endforeach()
    set(groups "")
    foreach(header IN LISTS headers)
        # The longest folder holding it that builds code.
        set(best "")
        foreach(folder IN LISTS folders)
            string(LENGTH "${folder}" length)
            string(LENGTH "${best}" best_length)
            if(length GREATER best_length AND header MATCHES "^${folder}/")
                set(best ${folder})
            endif()
        endforeach()
        if(NOT best)
            string(REGEX REPLACE "/.*" "" top "${header}")
            foreach(folder IN LISTS folders)
                if(NOT best AND folder MATCHES "^${top}/" AND DEFINED CODE__${folder})
                    set(best ${folder})
                endif()
            endforeach()
        endif()
        if(NOT best)
            continue()
        endif()
        set(target ${CODE__${best}})
        if(header MATCHES "(^|/)tests/" AND DEFINED TESTS__${best})
            set(target ${TESTS__${best}})
        endif()
        if(NOT target)
            set(target ${TESTS__${best}})
        endif()
        # The part: the module's, or with more than HeadersPerPart headers, its n-th run of them.
        _tunavo_header_module(${header} module)
        string(REPLACE "/" "_" module_id "${module}")
        set(group ${module})
        if(headers__${module_id} GREATER HeadersPerPart)
            math(EXPR part "${seen__${module_id}} / ${HeadersPerPart} + 1")
            set(group ${module}.${part})
        endif()
        math(EXPR seen__${module_id} "${seen__${module_id}} + 1")
        string(REPLACE "/" "_" group_id "${group}")
        if(NOT group IN_LIST groups)
            list(APPEND groups ${group})
            set(used__${group_id} "")
            set(count__${group_id} 0)
            set(text__${group_id} "${generated}include rules.ninja\nbuilddir = ${group_id}\n")
        endif()
        if(NOT target IN_LIST used__${group_id})
            list(APPEND used__${group_id} ${target})
            _tunavo_target_flags(${target} flags)
            string(APPEND text__${group_id} "flags_${target} = ${flags}\n")
        endif()
        set(kind code)
        if(target STREQUAL "${TESTS__${best}}" OR header MATCHES "^tests/")
            set(kind tests)
        endif()
        math(EXPR count__${group_id} "${count__${group_id}} + 1")
        string(APPEND text__${group_id} "build ${header}.checked: check ${PROJECT_SOURCE_DIR}/${header} | std-${kind}.h.${pch_suffix}\n")
        string(APPEND text__${group_id} "  flags = $flags_${target}\n  pch = std-${kind}.h.${pch_suffix}\n  prefix = ${dir}/std-${kind}.h\n")
    endforeach()
    foreach(group IN LISTS groups)
        string(REPLACE "/" "_" group_id "${group}")
        file(GENERATE OUTPUT ${dir}/${group_id}.ninja CONTENT "${text__${group_id}}")
        set(${out_var}__${group_id} ${count__${group_id}} PARENT_SCOPE)
    endforeach()
    set(${out_var} ${groups} PARENT_SCOPE)
endfunction()

find_program(TUNAVO_NINJA NAMES ninja ninja-build)
if(TUNAVO_NINJA)
    set(_tunavo_header_check_dir ${PROJECT_BINARY_DIR}/header-check)
    _tunavo_write_header_check(${_tunavo_header_check_dir} _tunavo_header_groups)
    # The precompiled headers first, two compiles at once; then each part on one processor (four of CTest's
    # slots, as scripts/test counts them), the parts with the most headers first (COST). A part of twelve
    # headers took 1.6 processor-seconds a header on a machine loaded at 35 on eight processors, some 20 in
    # all: its limit holds with a twentieth of a processor.
    add_test(NAME source.headers.pch COMMAND ${TUNAVO_NINJA} -C ${_tunavo_header_check_dir} -f pch.ninja -j 2)
    set_tests_properties(source.headers.pch PROPERTIES LABELS source TIMEOUT 1200 PROCESSORS 8
        FIXTURES_SETUP tunavo_header_pch)
    foreach(group IN LISTS _tunavo_header_groups)
        string(REPLACE "/" "_" group_id "${group}")
        add_test(NAME source.headers.${group}
            COMMAND ${TUNAVO_NINJA} -C ${_tunavo_header_check_dir} -f ${group_id}.ninja -j 1 -k 0)
        set_tests_properties(source.headers.${group} PROPERTIES LABELS source TIMEOUT 1200 PROCESSORS 4
            FIXTURES_REQUIRED tunavo_header_pch COST ${_tunavo_header_groups__${group_id}})
    endforeach()
else()
    message(STATUS "ninja not found: the header check (source.headers) is left out")
endif()

# source.using: no using-directive at file scope (a line that starts `using namespace`) in a header, or in a
# source file compiled together with others (a target of several files, outside tests/): in a unity build it
# would reach every file after it in its unit. The files are listed at configure time.
function(_tunavo_joined_sources out_var)
    _tunavo_compiled_targets(targets)
    set(joined "")
    foreach(target IN LISTS targets)
        get_target_property(sources ${target} SOURCES)
        get_target_property(dir ${target} SOURCE_DIR)
        list(FILTER sources INCLUDE REGEX "\\.(cpp|cc|c)$")
        list(LENGTH sources count)
        if(count LESS 2)
            continue()
        endif()
        foreach(source IN LISTS sources)
            cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${dir})
            cmake_path(RELATIVE_PATH source BASE_DIRECTORY ${PROJECT_SOURCE_DIR})
            if(NOT source MATCHES "^\\.\\./|(^|/)tests/")
                list(APPEND joined ${source})
            endif()
        endforeach()
    endforeach()
    list(REMOVE_DUPLICATES joined)
    set(${out_var} ${joined} PARENT_SCOPE)
endfunction()

_tunavo_joined_sources(_tunavo_joined)
set(_tunavo_using_files ${PROJECT_BINARY_DIR}/joined-sources.txt)
list(JOIN _tunavo_joined "\n" _tunavo_joined_text)
file(WRITE ${_tunavo_using_files} "${_tunavo_joined_text}\n")
add_test(NAME source.using
    COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR} -DJOINED=${_tunavo_using_files}
            -P ${CMAKE_CURRENT_LIST_DIR}/CheckUsing.cmake)
set_tests_properties(source.using PROPERTIES LABELS source TIMEOUT 600)
