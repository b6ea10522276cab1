# Module helpers. Modules are added in build order; a module may link only modules added before it, so
# a dependency on a later module (or a misspelt one) stops the configure with a clear message.
include(GoogleTest)

set_property(GLOBAL PROPERTY TUNAVO_MODULES "")

# TUNAVO_WERROR: warnings fail the build. The builds CI runs turn it on (scripts/test, scripts/lib/release.sh),
# so a warning never lands; a developer's own configure leaves it off, so a newer compiler's new (or false)
# report shows as a warning instead of stopping the build.
option(TUNAVO_WERROR "Treat warnings in the project's own code as errors" OFF)

# Warnings for our own code; errors with TUNAVO_WERROR.
function(tunavo_warnings target)
    # -Wrestrict is off: GCC 12 reports false overlaps inside std::string concatenation at -O3.
    # -Woverloaded-virtual, -Wnon-virtual-dtor and -Wshadow: an override that hides its base's other
    # overloads, a polymorphic class deleted through a base without a virtual destructor and a local that
    # hides a member or an outer name are all mistakes here.
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Woverloaded-virtual -Wnon-virtual-dtor
        -Wshadow -Wno-missing-field-initializers -Wno-restrict)
    if(TUNAVO_WERROR)
        target_compile_options(${target} PRIVATE -Werror)
    endif()
    # The sanitizers' instrumentation makes GCC 12 report std::optional<std::string> members as maybe
    # uninitialised where they are not; in those builds the warning is off.
    if(TUNAVO_SANITIZE)
        target_compile_options(${target} PRIVATE -Wno-maybe-uninitialized)
    endif()
    # In a unity build every .cpp is an included file, and GCC then reports each class a .cpp defines with a
    # member of a file-local type as if a header had done it.
    if(TUNAVO_UNITY AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
    endif()
endfunction()

# Precompiled headers: the standard library headers most files include (and GoogleTest for the tests) are
# parsed once per build instead of once per file. Two holder targets compile them with the same options as
# the code that reuses them: tunavo_pch_code for the libraries and programs (modules, tools, fuzz targets)
# and tunavo_pch_tests for the test programs and their support libraries.
# Only outside headers go in (and the kit's with TUNAVO_PCH_KIT, below): they change with the toolchain
# alone, and GCC does not carry #pragma once through a precompiled header, so a project header in it would be
# read twice. On by default (a developer's file-by-file build, where each file would otherwise parse them
# again) and in the sanitizer builds of scripts/test. The optimised build (scripts/lib/release.sh) goes
# without (TUNAVO_PCH=OFF): it compiles each target as one file (TUNAVO_UNITY), which reads the headers once
# a target anyway. With either, a file that leaves out a header it uses can still compile; the
# source.headers test compiles each header on its own, and the optimised build each file without them.
option(TUNAVO_PCH "Precompile the common standard library and GoogleTest headers" ON)
set(TUNAVO_PCH_STD_HEADERS
    <algorithm> <atomic> <chrono> <cmath> <cstdint> <cstdio> <cstdlib> <cstring> <filesystem> <fstream>
    <functional> <map> <memory> <mutex> <optional> <string> <string_view> <thread> <utility> <vector>)
if(TUNAVO_PCH)
    add_library(tunavo_pch_code OBJECT ${CMAKE_CURRENT_LIST_DIR}/PrecompiledHeaders.cpp)
    target_link_libraries(tunavo_pch_code PRIVATE Threads::Threads)
    target_precompile_headers(tunavo_pch_code PRIVATE ${TUNAVO_PCH_STD_HEADERS})
    tunavo_warnings(tunavo_pch_code)
    add_library(tunavo_pch_tests OBJECT ${CMAKE_CURRENT_LIST_DIR}/PrecompiledHeaders.cpp)
    target_link_libraries(tunavo_pch_tests PRIVATE Threads::Threads GTest::gtest)
    target_precompile_headers(tunavo_pch_tests PRIVATE ${TUNAVO_PCH_STD_HEADERS} <gtest/gtest.h>)
    tunavo_warnings(tunavo_pch_tests)
endif()

# TUNAVO_PCH_KIT (clang only; the sanitizer builds of scripts/test): the code outside the kit reuses
# precompiled headers that hold the kit's headers too. Every application module, tool and test program reads
# most of the kit's headers: with them precompiled, the application module's unit took 4.1 to 4.3 CPU-s
# against 5.0 to 5.2, and the AddressSanitizer build a sixth less in all. clang keeps #pragma once through a
# precompiled header, so a kit header the file includes again is skipped. The kit's own targets keep the
# standard headers alone: the holders take their options from the kit's libraries, which therefore cannot
# reuse them. A kit header change rebuilds everything outside the kit: off by default, for a developer.
option(TUNAVO_PCH_KIT "Precompile the kit's headers too, for the code outside the kit (clang)" OFF)
if(TUNAVO_PCH AND TUNAVO_PCH_KIT AND NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR
        "TUNAVO_PCH_KIT needs clang: GCC does not carry #pragma once through a precompiled header")
endif()
if(TUNAVO_PCH AND TUNAVO_PCH_KIT)
    # Their holders: every header of the kit outside its tests, with kit_services' usage requirements (it
    # depends on every other kit module; the name is resolved once the kit's modules exist).
    file(GLOB_RECURSE _tunavo_kit_headers RELATIVE ${PROJECT_SOURCE_DIR} CONFIGURE_DEPENDS
        ${PROJECT_SOURCE_DIR}/kit/*.h)
    list(FILTER _tunavo_kit_headers EXCLUDE REGEX "/tests/")
    list(TRANSFORM _tunavo_kit_headers REPLACE "^(.+)$" "<\\1>")
    add_library(tunavo_pch_kit_code OBJECT ${CMAKE_CURRENT_LIST_DIR}/PrecompiledHeaders.cpp)
    target_link_libraries(tunavo_pch_kit_code PRIVATE kit_services Threads::Threads)
    target_precompile_headers(tunavo_pch_kit_code PRIVATE ${TUNAVO_PCH_STD_HEADERS} ${_tunavo_kit_headers})
    tunavo_warnings(tunavo_pch_kit_code)
    add_library(tunavo_pch_kit_tests OBJECT ${CMAKE_CURRENT_LIST_DIR}/PrecompiledHeaders.cpp)
    target_link_libraries(tunavo_pch_kit_tests PRIVATE kit_services Threads::Threads GTest::gtest)
    target_precompile_headers(tunavo_pch_kit_tests PRIVATE
        ${TUNAVO_PCH_STD_HEADERS} <gtest/gtest.h> ${_tunavo_kit_headers})
    tunavo_warnings(tunavo_pch_kit_tests)
endif()

# tunavo_use_pch(<target> code|tests): <target> reuses the matching precompiled header (if TUNAVO_PCH);
# outside the kit, with TUNAVO_PCH_KIT, the one that holds the kit's headers too.
function(tunavo_use_pch target kind)
    if(NOT TUNAVO_PCH)
        return()
    endif()
    get_target_property(folder ${target} SOURCE_DIR)
    string(FIND "${folder}/" "${PROJECT_SOURCE_DIR}/kit/" in_kit)
    if(TUNAVO_PCH_KIT AND NOT in_kit EQUAL 0)
        set(kind kit_${kind})
    endif()
    target_precompile_headers(${target} REUSE_FROM tunavo_pch_${kind})
endfunction()

# tunavo_module(<target> [SOURCES ...] [GLOB] [DEPS <earlier modules>] [LIBS <outside libraries>])
#   GLOB: take every .cpp below the module folder except those in tests/, bench/ and entry/ (a program's main).
function(tunavo_module target)
    cmake_parse_arguments(M "GLOB" "" "SOURCES;DEPS;LIBS" ${ARGN})
    get_property(known GLOBAL PROPERTY TUNAVO_MODULES)
    foreach(dep IN LISTS M_DEPS)
        if(NOT dep IN_LIST known)
            message(FATAL_ERROR
                "Module '${target}' (${CMAKE_CURRENT_SOURCE_DIR}) depends on '${dep}', which is not a module "
                "built before it. Modules may depend only on those earlier in the build order: ${known}")
        endif()
    endforeach()
    set(sources ${M_SOURCES})
    if(M_GLOB)
        file(GLOB_RECURSE globbed CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
        list(FILTER globbed EXCLUDE REGEX "/(tests|bench|entry)/")
        list(APPEND sources ${globbed})
    endif()
    # The module's code is the static library <target>_code; <target> is the name everyone links, and it
    # hands the library to the linker whole. Classes register themselves by name from their own files, so
    # a file nothing calls directly must still be part of the program: no registrar is dropped, and no
    # hand-kept list of classes is needed.
    set(code ${target}_code)
    add_library(${code} STATIC ${sources})
    set_target_properties(${code} PROPERTIES OUTPUT_NAME ${target})
    target_include_directories(${code} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${code} PUBLIC ${M_DEPS} ${M_LIBS})
    tunavo_warnings(${code})
    tunavo_use_pch(${code} code)
    add_library(${target} INTERFACE)
    target_link_libraries(${target} INTERFACE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${code}>")
    set_property(GLOBAL APPEND PROPERTY TUNAVO_MODULES ${target})
endfunction()

# TUNAVO_GENERATORS_FROM: another build folder of this checkout whose build-time generators (the programs
# that draw the bundle's pictures and make the sample catalogue and wall) this build runs instead of building
# its own; empty: its own. What they make is the same from any build. scripts/test's ThreadSanitizer build,
# which comes after the optimised one, takes that build's: built and run under ThreadSanitizer they took an
# eighth of its build (33 of 263 CPU-s), and the other two builds build and run them already.
set(TUNAVO_GENERATORS_FROM "" CACHE PATH "A build folder whose build-time generators this build runs (empty: its own)")

# tunavo_generator(<program target> <out var>): what a build-time command runs for <program target>: the
# target, or the program of the same place in the TUNAVO_GENERATORS_FROM build (a file the command then
# depends on: missing, the build stops and names it).
function(tunavo_generator target out_var)
    if(TUNAVO_GENERATORS_FROM)
        file(RELATIVE_PATH folder ${PROJECT_BINARY_DIR} ${CMAKE_CURRENT_BINARY_DIR})
        set(${out_var} ${TUNAVO_GENERATORS_FROM}/${folder}/${target} PARENT_SCOPE)
    else()
        set(${out_var} ${target} PARENT_SCOPE)
    endif()
endfunction()

# How the tests of each executable run under CTest. 0 (the default): one process per test, each registered
# by name, so `ctest -R <test>` picks single tests. N: N processes per executable, each running one GoogleTest
# shard (every N-th test) one after another. A test program starts slowly (every module linked whole, a
# sanitizer runtime to set up, LeakSanitizer's scan at exit), so in the sanitizer builds a third of the
# run is process starts with one per test; scripts/test runs whole builds with a few shards each. The tests
# must therefore pass one after another in one process, as well as each on its own.
set(TUNAVO_TEST_SHARDS 0 CACHE STRING "GoogleTest shards per test executable (0: one CTest test per test)")

# TUNAVO_TEST_WHOLE_SHUFFLED: each test executable runs as one process, its tests in a new random order each
# run (--gtest_shuffle), instead of as TUNAVO_TEST_SHARDS. A test that leaves state behind for the next, or
# needs another's, fails there: shards run every N-th test in a fixed order, and one by one nothing follows.
# scripts/test's optimised build runs so, the sanitizer builds in shards. A failure's output starts with
# the order's seed ("Randomizing tests' orders with a seed of N"): `<program> --gtest_shuffle
# --gtest_random_seed=N` runs that order again.
option(TUNAVO_TEST_WHOLE_SHUFFLED "Run each test executable as one process, its tests shuffled" OFF)

# TUNAVO_TESTS_CXX: another C++ compiler for test code (tunavo_test_code), with its options (a list, e.g.
# "clang++-16;-Wno-unknown-warning-option"), run through cmake/compile-with; empty: the build's compiler. The
# optimised build (scripts/lib/release.sh) compiles what users run with GCC and the test programs' files with
# clang 16: at -O0 GCC 12 took 22 to 25 processor-seconds for a test program's unity file, clang 8 to 9. Both
# compilers follow the same C++ ABI and link the same standard library; the GCC-only warning switches of
# tunavo_warnings reach clang too, hence -Wno-unknown-warning-option.
set(TUNAVO_TESTS_CXX "" CACHE STRING "Compiler and options for test code (empty: the build's)")

# tunavo_test_code(<target>): <target> is test code (a test program or a library only tests link). In the
# optimised build it compiles unoptimised: what the tests check is the modules' libraries, built at -O3 as
# users build them, while the tests' own code is GoogleTest's expansions, set-up and stand-in servers, which
# optimising buys nothing. At -O3 the test programs took over a third of that build's processor time; at -O0
# they take a sixth less than at -O1, and the tests' processor time did not change. With TUNAVO_TESTS_CXX it
# compiles with that compiler. (The sanitizer builds of scripts/test compile everything at -O0.)
function(tunavo_test_code target)
    if(CMAKE_BUILD_TYPE STREQUAL "Release")
        target_compile_options(${target} PRIVATE -O0)
    endif()
    if(TUNAVO_TESTS_CXX)
        set_target_properties(${target} PROPERTIES
            CXX_COMPILER_LAUNCHER "${PROJECT_SOURCE_DIR}/cmake/compile-with;${TUNAVO_TESTS_CXX};--")
    endif()
endfunction()

# tunavo_tests(<module target> [LABELS ...] [LIBS ...]): one GoogleTest executable from the .cpp files in
# tests/ folders of the module, registered with CTest (see TUNAVO_TEST_SHARDS) so they run in parallel.
function(tunavo_tests module)
    cmake_parse_arguments(T "" "" "LABELS;LIBS" ${ARGN})
    # Executables labelled "race" are also built by the race_tests target for the ThreadSanitizer run.
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
    list(FILTER sources INCLUDE REGEX "/tests/")
    if(NOT sources)
        return()
    endif()
    set(exe ${module}_tests)
    add_executable(${exe} ${sources})
    target_link_libraries(${exe} PRIVATE ${module} ${T_LIBS} GTest::gtest GTest::gmock tunavo_test_main)
    # Tests that read the project's own files (app/Resources) find them from here, not from __FILE__, which
    # a compiler cache may hand out relative to the build folder.
    target_compile_definitions(${exe} PRIVATE TUNAVO_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
    tunavo_warnings(${exe})
    tunavo_use_pch(${exe} tests)
    tunavo_test_code(${exe})
    add_dependencies(${exe} tunavo_resources)  # the main bundle is the copied app/Resources
    # One label per test (discovered tests take a single value): the module, with "-race" appended for
    # the executables that also run under ThreadSanitizer; `ctest -L race` selects those.
    set(label ${module})
    if("race" IN_LIST T_LABELS)
        set_property(GLOBAL APPEND PROPERTY TUNAVO_RACE_TESTS ${exe})
        set(label ${module}-race)
    endif()
    if(TUNAVO_TEST_WHOLE_SHUFFLED)
        # One process holds every test of the program, so its time limit is the sum of theirs; it keeps a
        # processor busy like a shard.
        add_test(NAME ${exe}.shuffled COMMAND ${exe} --gtest_shuffle
            WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
        set_tests_properties(${exe}.shuffled PROPERTIES LABELS "${label}" TIMEOUT 1200 PROCESSORS 4)
    elseif(TUNAVO_TEST_SHARDS GREATER 0)
        # The executable's tests split into TUNAVO_TEST_SHARDS GoogleTest shards, one process each; a shard
        # holds many tests, so its time limit is the sum of theirs, not one test's. A shard keeps a processor
        # busy and counts as four of CTest's slots; scripts/test gives CTest four slots a processor, so the
        # simulated device's scripts, which mostly wait for the application's timers, run beside them.
        math(EXPR last "${TUNAVO_TEST_SHARDS} - 1")
        foreach(shard RANGE ${last})
            add_test(NAME ${exe}.shard${shard} COMMAND ${exe} WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
            set_tests_properties(${exe}.shard${shard} PROPERTIES LABELS "${label}" TIMEOUT 1200 PROCESSORS 4
                ENVIRONMENT "GTEST_TOTAL_SHARDS=${TUNAVO_TEST_SHARDS};GTEST_SHARD_INDEX=${shard}")
        endforeach()
    else()
        # The tests are listed when CTest starts, one executable after another; a sanitizer build's listing,
        # under 2 s on a busy machine, passed CMake's default listing limit of 5 s there once and stopped CTest
        # before any test ran, so the limit fits a slow machine.
        gtest_discover_tests(${exe}
            DISCOVERY_MODE PRE_TEST
            DISCOVERY_TIMEOUT 60
            PROPERTIES LABELS "${label}" TIMEOUT 300 PROCESSORS 4
            WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
    endif()
endfunction()
