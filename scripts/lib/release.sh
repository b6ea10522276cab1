# Sourced by scripts/run and scripts/test: the optimised build users run is the build CI tests, configured in
# one place so the two cannot drift. The working directory is the project folder.
release_dir=build

configure_release() {  # extra cmake options that change no compiled file (scripts/test: how tests are run)
  # Without precompiled headers (see cmake/TunavoModule.cmake); each target compiled as one file
  # (TUNAVO_UNITY, the top CMakeLists.txt), which takes about half the processor time of a file-by-file build.
  # Warnings are errors here (TUNAVO_WERROR), as in the sanitizer builds: CI builds this. The fuzz folder is
  # left out (TUNAVO_FUZZ_REPLAY, the top CMakeLists.txt): the sanitizer build replays its corpora.
  cmake -S . -B "$release_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTUNAVO_SANITIZE= -DTUNAVO_PCH=OFF \
    -DTUNAVO_UNITY=ON -DTUNAVO_WERROR=ON -DTUNAVO_FUZZ_REPLAY=OFF "$@" >/dev/null
}

build_release() {  # every target, as scripts/run needs them; arguments go to configure_release
  configure_release "$@"
  cmake --build "$release_dir" -j "$(nproc)"
}
