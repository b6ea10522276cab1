# Module helpers. Modules are added in build order; a module may link only modules added before it, so
# a dependency on a later module (or a misspelt one) stops the configure with a clear message.
include(GoogleTest)

set_property(GLOBAL PROPERTY TUNAVO_MODULES "")

# Warnings for our own code; treated as errors.
function(tunavo_warnings target)
    # -Wrestrict is off: GCC 12 reports false overlaps inside std::string concatenation at -O3.
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wno-missing-field-initializers -Wno-restrict -Werror)
    # The sanitizers' instrumentation makes GCC 12 report std::optional<std::string> members as maybe
    # uninitialised where they are not; in those builds the warning is off.
    if(TUNAVO_SANITIZE)
        target_compile_options(${target} PRIVATE -Wno-maybe-uninitialized)
    endif()
endfunction()

# Drops from the list variable the files of subfolders that are modules of their own (with a CMakeLists.txt).
macro(tunavo_exclude_nested_modules list_var)
    file(GLOB_RECURSE _nested CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*/CMakeLists.txt)
    foreach(_list_file IN LISTS _nested)
        get_filename_component(_nested_dir ${_list_file} DIRECTORY)
        list(FILTER ${list_var} EXCLUDE REGEX "^${_nested_dir}/")
    endforeach()
endmacro()

# tunavo_module(<target> [SOURCES ...] [GLOB] [DEPS <earlier modules>] [LIBS <outside libraries>])
#   GLOB: take every .cpp below the module folder except tests/, bench/ and subfolders that are modules of
#   their own (they have a CMakeLists.txt).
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
        list(FILTER globbed EXCLUDE REGEX "/(tests|bench)/")
        tunavo_exclude_nested_modules(globbed)
        list(APPEND sources ${globbed})
    endif()
    add_library(${target} STATIC ${sources})
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${target} PUBLIC ${M_DEPS} ${M_LIBS})
    tunavo_warnings(${target})
    set_property(GLOBAL APPEND PROPERTY TUNAVO_MODULES ${target})
endfunction()

# tunavo_tests(<module target> [LABELS ...] [LIBS ...]): one GoogleTest executable from the .cpp files in
# tests/ folders of the module (its own and its subfolders'), each test registered with CTest so they run in parallel.
function(tunavo_tests module)
    cmake_parse_arguments(T "" "" "LABELS;LIBS" ${ARGN})
    # Executables labelled "race" are also built by the race_tests target for the ThreadSanitizer run.
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
    list(FILTER sources INCLUDE REGEX "/tests/")
    tunavo_exclude_nested_modules(sources)
    if(NOT sources)
        return()
    endif()
    set(exe ${module}_tests)
    add_executable(${exe} ${sources})
    target_link_libraries(${exe} PRIVATE ${module} ${T_LIBS} GTest::gtest GTest::gmock tunavo_test_main)
    tunavo_warnings(${exe})
    add_dependencies(${exe} tunavo_resources)  # the main bundle is the copied app/Resources
    # One label per test (discovered tests take a single value): the module, with "-race" appended for
    # the executables that also run under ThreadSanitizer; `ctest -L race` selects those.
    set(label ${module})
    if("race" IN_LIST T_LABELS)
        set_property(GLOBAL APPEND PROPERTY TUNAVO_RACE_TESTS ${exe})
        set(label ${module}-race)
    endif()
    gtest_discover_tests(${exe}
        DISCOVERY_MODE PRE_TEST
        PROPERTIES LABELS "${label}" TIMEOUT 300
        WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
endfunction()
