#!/bin/sh
# Configures scratch builds of the project as a new user's plain `cmake -S . -B build` does, with
# GoogleTest at hand but a test's library or tool hidden through its find module's cache entry
# (an empty entry is taken as already searched and not found), and checks that the configure
# succeeds, leaves out just the tests that need what is missing, and says so once, naming the
# Debian package; and that asking for every test (TAMSEL_ALL_TESTS) makes it an error instead.
# Usage: check_configure_without_test_libraries.sh SOURCE_DIR SCRATCH_DIR CXX_COMPILER
set -eu

[ $# -eq 3 ] || { echo "usage: check_configure_without_test_libraries.sh SOURCE_DIR SCRATCH_DIR CXX_COMPILER" >&2; exit 2; }
source_dir=$1
scratch=$2
compiler=$3
failures=0
fail() {
    echo "FAILED: $*" >&2
    failures=$((failures + 1))
}

# configure BUILD CACHE_ENTRIES...: its output in $scratch/BUILD.log, its status in $status.
configure() {
    build=$1
    shift
    rm -rf "${scratch:?}/$build"
    status=0
    cmake -S "$source_dir" -B "$scratch/$build" -G "Unix Makefiles" \
        -DCMAKE_CXX_COMPILER="$compiler" "$@" >"$scratch/$build.log" 2>&1 || status=$?
}

# One case: name, what to hide, the package the message must name, a target that must be left
# out and one that must stay.
check_case() {
    name=$1 hide=$2 package=$3 gone=$4 kept=$5
    # The hidden entries are split into words on purpose: each is one -D argument.
    # shellcheck disable=SC2086
    configure "$name" $hide
    log=$scratch/$name.log
    if [ "$status" -ne 0 ]; then
        fail "$name: expected the configure to succeed, it ended with status $status:"
        cat "$log" >&2
        return
    fi
    messages=$(grep -c 'Left out for want of' "$log" || true)
    [ "$messages" -eq 1 ] || fail "$name: expected one message about left-out tests, got $messages"
    grep -A3 'Left out for want of' "$log" | tr '\n' ' ' | grep -q "apt-get install.* $package" ||
        fail "$name: expected the message to name $package, got: $(grep -A3 'Left out' "$log")"
    targets=$(cmake --build "$scratch/$name" --target help)
    echo "$targets" | grep -qw "$gone" && fail "$name: expected no target $gone, it is there"
    echo "$targets" | grep -qw "$kept" || fail "$name: expected the target $kept, it is missing"

    # shellcheck disable=SC2086
    configure "$name-all" $hide -DTAMSEL_ALL_TESTS=ON
    if [ "$status" -eq 0 ]; then
        fail "$name, every test asked for: expected the configure to fail, it succeeded"
    elif ! grep -A3 'CMake Error' "$scratch/$name-all.log" | tr '\n' ' ' | grep -q "$package"; then
        fail "$name, every test asked for: expected an error naming $package, got:"
        cat "$scratch/$name-all.log" >&2
    fi
    rm -rf "${scratch:?}/$name" "${scratch:?}/$name-all"
}

mkdir -p "$scratch"
check_case without-xtest "-DX11_Xtst_INCLUDE_PATH= -DX11_Xtst_LIB=" libxtst-dev \
    tamsel_program_tests tamsel_unit_tests
check_case without-valgrind "-DTAMSEL_VALGRIND=" valgrind tamsel_memcheck_tests \
    tamsel_program_tests
check_case without-sway "-DTAMSEL_TEST_sway=" sway tamsel_wayland_harness_tests \
    tamsel_program_tests

if [ "$failures" -gt 0 ]; then
    exit 1
fi
echo "configures without XTest, valgrind or sway, leaving out only their tests, and says so"
