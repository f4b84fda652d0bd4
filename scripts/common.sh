# Shared by run.sh and test.sh: installs what is missing and builds. Source it; do not run it.

# Installs the Debian packages of scripts/packages.txt that are not installed yet.
ensure_packages() {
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
