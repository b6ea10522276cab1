# Sourced by scripts/run and scripts/test: the optimised build users run is the build CI tests, configured in
# one place so the two cannot drift. The working directory is the project folder.
release_dir=build

configure_release() {
  cmake -S . -B "$release_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTUNAVO_SANITIZE= >/dev/null
}

build_release() {  # every target, as scripts/run needs them
  configure_release
  cmake --build "$release_dir" -j "$(nproc)"
}
