# Sourced by scripts/run and scripts/test: the optimised build users run is the build CI tests, configured in
# one place so the two cannot drift; scripts/fuzz takes clang's options from here too. The working directory
# is the project folder.
release_dir=build

# The options every clang 16 compile takes (the sanitizer builds of scripts/test and scripts/fuzz, the test
# programs of the optimised build). clang 16 implements what libstdc++ 12's <expected> needs but announces the older concepts
# level, which hides std::expected: the macro is set to the level it implements. The GCC-only warning
# switches of cmake/TunavoModule.cmake are let through without a complaint.
clang_cxx_flags="-U__cpp_concepts -D__cpp_concepts=202002L -Wno-unknown-warning-option"

# clang's compiles ask glibc's allocator to back its heap with transparent huge pages where the system lends
# them on request (its "madvise" mode, as here): clang allocates as it parses, and with 4 KB pages a unity
# compile took some 250,000 page faults, with huge pages 15,000 to 50,000. Side by side on one machine the
# AddressSanitizer build took 721 CPU-s so and 856 without. GCC takes its memory outside that allocator and
# gains nothing; the tests keep the allocator as users have it (some measure their own memory).
with_huge_pages() {  # command...
  GLIBC_TUNABLES="${GLIBC_TUNABLES:+$GLIBC_TUNABLES:}glibc.malloc.hugetlb=1" "$@"
}

configure_release() {  # extra cmake options that change no compiled file (scripts/test: how tests are run)
  # Without precompiled headers (see cmake/TunavoModule.cmake); each target compiled as one file
  # (TUNAVO_UNITY, the top CMakeLists.txt), which takes about half the processor time of a file-by-file build.
  # Warnings are errors here (TUNAVO_WERROR), as in the sanitizer builds: CI builds this. The fuzz folder is
  # left out (TUNAVO_FUZZ_REPLAY, the top CMakeLists.txt): the sanitizer build replays its corpora. The test
  # programs' own files compile with clang 16 (TUNAVO_TESTS_CXX, cmake/TunavoModule.cmake), in a third of
  # GCC's time; what they test is GCC's, as users build it.
  cmake -S . -B "$release_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTUNAVO_SANITIZE= -DTUNAVO_PCH=OFF \
    -DTUNAVO_UNITY=ON -DTUNAVO_WERROR=ON -DTUNAVO_FUZZ_REPLAY=OFF \
    -DTUNAVO_TESTS_CXX="clang++-16;${clang_cxx_flags// /;}" "$@" >/dev/null
}

build_release() {  # every target, as scripts/run needs them; arguments go to configure_release
  configure_release "$@"
  with_huge_pages cmake --build "$release_dir" -j "$(nproc)"
}
