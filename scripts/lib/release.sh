# Sourced by scripts/run and scripts/test: the optimised build users run is the build CI tests, configured in
# one place so the two cannot drift. The working directory is the project folder.
release_dir=build

configure_release() {  # extra cmake options that change no compiled file (scripts/test: how tests are run)
  # Without precompiled headers (see cmake/TunavoModule.cmake): one build of the three that scripts/test
  # runs sees each file's own includes only.
  cmake -S . -B "$release_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTUNAVO_SANITIZE= -DTUNAVO_PCH=OFF "$@" >/dev/null
}

build_release() {  # every target, as scripts/run needs them; arguments go to configure_release
  configure_release "$@"
  cmake --build "$release_dir" -j "$(nproc)"
}
