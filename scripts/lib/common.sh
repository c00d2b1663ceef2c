# Shared by the scripts in scripts/: package installation, the virtual display and Wine.

PELVERIN_BUILD_PACKAGES=(cmake g++ make googletest libgtest-dev libbenchmark-dev
    g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 nlohmann-json3-dev)
PELVERIN_WINE_PACKAGES=(wine64 xvfb x11-utils fonts-ipafont-gothic imagemagick)
# groff renders the man page in its test, which fails on any warning.
PELVERIN_TOOL_PACKAGES=(sox ffmpeg libxml2-utils time groff-base)
# bench/detection: speech for its corpus (espeak-ng, flite, festival and a voice of it, the
# recorded voice prompts of alsa-utils), instruments rendered by fluidsynth from a General MIDI
# soundfont, and sox to score against.
PELVERIN_BENCH_PACKAGES=(espeak-ng sox flite festival festvox-kallpc16k alsa-utils fluidsynth
    fluid-soundfont-gm)
# docs/make-plots: the takes it draws are made with sox, the pictures turned into PNG by
# rsvg-convert.
PELVERIN_DOCS_PACKAGES=("${PELVERIN_BUILD_PACKAGES[@]}" sox librsvg2-bin)
# scripts/fuzz: libFuzzer and the sanitizer runtimes come with Debian's clang.
PELVERIN_FUZZ_PACKAGES=(cmake make clang-14 libclang-rt-14-dev)
# The Python module (python/): built with pybind11 by pip from Debian's setuptools, without build
# isolation; its tests, its stub's check and the cluster example.
PELVERIN_PYTHON_PACKAGES=(pybind11-dev python3-dev python3-numpy python3-setuptools python3-wheel
    python3-venv python3-pip python3-pytest mypy python3-dask python3-distributed parallel)
# bench/python: pydub to compare with, soundfile to read the takes as Python users do.
PELVERIN_PYTHON_BENCH_PACKAGES=("${PELVERIN_PYTHON_PACKAGES[@]}" python3-pydub python3-soundfile)
PELVERIN_TEST_PACKAGES=("${PELVERIN_BUILD_PACKAGES[@]}" "${PELVERIN_WINE_PACKAGES[@]}"
    "${PELVERIN_TOOL_PACKAGES[@]}" "${PELVERIN_PYTHON_PACKAGES[@]}")
# The sources from which cmake/wine-run compiles ja_JP.UTF-8 when the system lacks it: without
# that locale Wine cannot open file names outside ASCII.
PELVERIN_WINE_PACKAGES+=(locales)
PELVERIN_TEST_PACKAGES+=(locales)

# ensure_packages PKG...: installs the Debian packages that are not installed yet.
ensure_packages() {
    local missing=()
    local pkg
    for pkg in "$@"; do
        dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "installing: ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -ne 0 ] && sudo=sudo
    $sudo apt-get update -q
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q "${missing[@]}"
}

export WINEPREFIX="${WINEPREFIX:-$PWD/build/wineprefix}"
export WINEDEBUG=-all

xvfb_pid=""
# start_display: a private virtual display for the Windows tests, unless one is given.
start_display() {
    if [ -n "${PELVERIN_DISPLAY:-}" ]; then
        export DISPLAY=$PELVERIN_DISPLAY
        return 0
    fi
    local n
    for n in $(seq 90 140); do
        [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ] && continue
        Xvfb ":$n" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
        xvfb_pid=$!
        local i
        for i in $(seq 50); do
            [ -e "/tmp/.X11-unix/X$n" ] && break
            sleep 0.1
        done
        if kill -0 "$xvfb_pid" 2>/dev/null; then
            export DISPLAY=":$n"
            return 0
        fi
    done
    echo "could not start Xvfb" >&2
    return 1
}

stop_display() {
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
    xvfb_pid=""
    return 0
}

# warm_wine_prefix: the first start of a new prefix takes ~10 s; do it once, not in every test.
warm_wine_prefix() {
    mkdir -p "$WINEPREFIX"
    LC_ALL=ja_JP.UTF-8 WINEDLLOVERRIDES="mscoree,mshtml=" wineboot -i >/dev/null 2>&1 || true
    wineserver -w 2>/dev/null || true
}

stop_wine() {
    wineserver -k 2>/dev/null || true
}
