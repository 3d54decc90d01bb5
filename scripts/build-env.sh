# Sourced by the evidence scripts: the build folder they run from, and a step
# that builds the targets they need with the mingw preset (installing what is
# missing first). CALVETH_BUILD_DIR names another, already built, folder
# instead; nothing is built then.
build_dir="${CALVETH_BUILD_DIR:-build/mingw}"

ensure_built() {
    if [[ -z "${CALVETH_BUILD_DIR:-}" ]]; then
        scripts/install-deps.sh
        cmake --preset mingw
        cmake --build --preset mingw --target "$@"
    fi
}
