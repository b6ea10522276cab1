# Sourced by scripts/run and scripts/test: the optimised build users run is the build CI tests, configured in
# one place so the two cannot drift. The working directory is the project folder.
release_dir=build

configure_release() {  # extra cmake options that change no compiled file (scripts/test: how tests are run)
  # Without precompiled headers (see cmake/TunavoModule.cmake); each target compiled as one file
  # (TUNAVO_UNITY, the top CMakeLists.txt), which takes about half the processor time of a file-by-file build.
  # Warnings are errors here (TUNAVO_WERROR), as in the sanitizer builds: CI builds this. The fuzz folder is
  # left out (TUNAVO_FUZZ_REPLAY, the top CMakeLists.txt): the sanitizer build replays its corpora. The test
  # programs' own files compile with clang 16 (TUNAVO_TESTS_CXX, cmake/TunavoModule.cmake), in a third of
  # GCC's time; what they test is GCC's, as users build it. clang 16 implements what libstdc++ 12's
  # <expected> needs but announces the older concepts level, which hides std::expected: the macro is set to
  # the level it implements (as in scripts/test's sanitizer builds).
  cmake -S . -B "$release_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTUNAVO_SANITIZE= -DTUNAVO_PCH=OFF \
    -DTUNAVO_UNITY=ON -DTUNAVO_WERROR=ON -DTUNAVO_FUZZ_REPLAY=OFF \
    -DTUNAVO_TESTS_CXX="clang++-16;-U__cpp_concepts;-D__cpp_concepts=202002L;-Wno-unknown-warning-option" \
    "$@" >/dev/null
}

build_release() {  # every target, as scripts/run needs them; arguments go to configure_release
  configure_release "$@"
  cmake --build "$release_dir" -j "$(nproc)"
}
