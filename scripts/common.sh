# Shared by run.sh and test.sh: installs what is missing and builds. Source it; do not run it.

# Installs what is missing: Debian packages, then the listener pages' npm packages.
ensure_packages() {
    ensure_debian_packages && ensure_node_packages
}

# Installs the npm packages of service/web (hls.js for the listener pages, playwright-core
# for their browser tests) with npm ci, when node_modules is missing or package-lock.json
# changed since. A failure is reported but stops nothing: the booth does not need them.
ensure_node_packages() {
    local web="$BOOTH_ROOT/service/web" stamp sum
    stamp="$web/node_modules/.lumenhall-lock.sha256"
    sum=$(sha256sum "$web/package-lock.json" | cut -d' ' -f1)
    [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$sum" ] && return 0
    if ! command -v npm >/dev/null; then
        echo "npm is missing: the listener pages' player and their browser tests need it" >&2
        return 0
    fi
    echo "Installing the listener pages' npm packages (npm ci in service/web)"
    if (cd "$web" && npm ci --no-audit --no-fund); then
        echo "$sum" >"$stamp"
    else
        echo "npm ci failed in service/web: the listener pages will have no player" >&2
    fi
    return 0
}

# Installs the Debian packages of scripts/packages.txt that are not installed yet.
ensure_debian_packages() {
    local wanted missing=() pkg
    wanted=$(sed -e 's/#.*//' -e '/^[[:space:]]*$/d' "$BOOTH_ROOT/scripts/packages.txt")
    for pkg in $wanted; do
        if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
            missing+=("$pkg")
        fi
    done
    [ ${#missing[@]} -eq 0 ] && return 0

    echo "Installing missing packages: ${missing[*]}"
    local sudo=""
    if [ "$(id -u)" -ne 0 ]; then
        command -v sudo >/dev/null || { echo "Please install as root: ${missing[*]}" >&2; return 1; }
        sudo="sudo"
    fi
    # jackd2 asks whether to allow real-time scheduling; answer it without a prompt.
    echo "jackd2 jackd/tweak_rt_limits boolean false" | $sudo debconf-set-selections 2>/dev/null || true
    export DEBIAN_FRONTEND=noninteractive
    if ! $sudo apt-get install -y "${missing[@]}"; then
        $sudo apt-get update
        $sudo apt-get install -y "${missing[@]}"
    fi
}

# Configures (once) and builds a build folder. Arguments: folder, then extra CMake settings.
build_booth() {
    local dir="$1"; shift
    export CCACHE_BASEDIR="$BOOTH_ROOT" CCACHE_NOHASHDIR=1
    if [ ! -f "$dir/build.ninja" ]; then
        cmake -S "$BOOTH_ROOT" -B "$dir" -G Ninja "$@"
    fi
    cmake --build "$dir"
}

# start_local_service DATA_FOLDER PORT_FILE: starts our local listening service in the background
# on a free loopback port with its data in DATA_FOLDER; sets service (its process) and port. The
# caller stops it (kill "$service"). It runs in a session of its own, so Ctrl+C in the terminal
# leaves it to the caller: a booth still closing may still need it (its last upload, the stop call).
start_local_service() {
    PYTHONPATH="$BOOTH_ROOT" setsid python3 -m service --port 0 --port-file "$2" --data "$1" --quiet &
    service=$!
    for _ in $(seq 100); do [ -s "$2" ] && break; sleep 0.1; done
    port=$(cat "$2")
}

# run_with_virtual_display PROGRAM [ARGUMENTS...]: runs the program on a virtual display (Xvfb)
# of its own and returns its exit status. Ctrl+C in the terminal (SIGINT to the whole process
# group) reaches the program, which closes as it does on a real display and saves what it keeps;
# the display server runs in a session of its own, so it is not taken away from under the closing
# program, and is stopped only once the program has ended.
run_with_virtual_display() {
    local numberfile display xvfb status=0
    numberfile="$(mktemp)"
    setsid Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$numberfile" 2>/dev/null &
    xvfb=$!
    for _ in $(seq 200); do [ -s "$numberfile" ] && break; sleep 0.05; done
    display="$(tr -dc '0-9' <"$numberfile")"
    rm -f "$numberfile"
    if [ -z "$display" ]; then
        kill "$xvfb" 2>/dev/null || true
        echo "The virtual display (Xvfb) did not start." >&2
        return 1
    fi
    DISPLAY=":$display" "$@" || status=$?
    kill "$xvfb" 2>/dev/null || true
    wait "$xvfb" 2>/dev/null || true
    return $status
}

# The Windows build (cross-compiled with MinGW-w64, tested under Wine). Sets windows_dir.
# The dependencies come from their cache (scripts/windows-deps.sh builds them when missing);
# the Wine prefix is the build folder's own, made here, and its server is kept running so that
# each test process starts in a fraction of a second.
build_windows() {
    local deps
    deps=$("$BOOTH_ROOT/scripts/windows-deps.sh" | tail -1) || return 1
    windows_dir="$BOOTH_ROOT/build-windows"
    start_wine "$windows_dir/wine"
    export CCACHE_BASEDIR="$BOOTH_ROOT" CCACHE_NOHASHDIR=1
    # Configured again whenever the dependencies' folder changed (a new key after an update).
    if [ ! -f "$windows_dir/build.ninja" ] ||
        ! grep -qxF "LUMENHALL_WINDOWS_DEPS:PATH=$deps" "$windows_dir/CMakeCache.txt"; then
        cmake -S "$BOOTH_ROOT" -B "$windows_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
            -DCMAKE_TOOLCHAIN_FILE="$BOOTH_ROOT/cmake/mingw-w64-x86_64.cmake" \
            -DLUMENHALL_WINDOWS_DEPS:PATH="$deps" || return 1
    fi
    cmake --build "$windows_dir"
}

# start_wine PREFIX: makes the Wine prefix once and starts a persistent Wine server for it.
start_wine() {
    # No .NET or browser engine to install, no menu entries, and no debugger: a test plugin that
    # crashes on purpose ends its process at once.
    export WINEPREFIX="$1" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe,winedbg.exe=d"
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
        echo "Making the Wine prefix $WINEPREFIX"
        mkdir -p "$WINEPREFIX"
        /usr/lib/wine/wine64 wineboot --init >"$WINEPREFIX.log" 2>&1 || { cat "$WINEPREFIX.log" >&2; return 1; }
        # Wine links the user's Desktop, Music and documents to this machine's home folder: the
        # tests' problem reports and recordings stay inside the prefix instead.
        local folder
        for folder in "$WINEPREFIX"/drive_c/users/*/{Desktop,Documents,Downloads,Music,Pictures,Videos}; do
            if [ -L "$folder" ]; then rm "$folder" && mkdir "$folder"; fi
        done
    fi
    # Without a display Wine loads no window driver at all, and then no window can be made, not
    # even JUCE's hidden message window: a message another thread posts (every JUCE timer's
    # tick comes from the timer thread) lands in that thread's own queue and is lost, so the
    # command-line modes never get their first tick. Wine's null driver makes windows without a
    # display; X11 stays first, for the tests that run under Xvfb.
    if ! grep -qF '"Graphics"="x11,null"' "$WINEPREFIX/user.reg" 2>/dev/null; then
        /usr/lib/wine/wine64 reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d x11,null /f >/dev/null 2>&1 ||
            { echo "Could not choose Wine's window drivers in $WINEPREFIX" >&2; return 1; }
    fi
    # It fails when a server for this prefix already runs, which is just as good.
    wineserver -p 2>/dev/null || true
}

# three_listeners BASE: three listeners who play the live stream of "demo" for about 16 s, as the
# pictures of the live screen show them.
three_listeners() {
    local _ l
    for _ in $(seq 8); do
        for l in a b c; do curl -s -o /dev/null "$1/live/demo.m3u8?listener=$l" || true; done
        sleep 2
    done
}
