# Shared set-up of scripts/test and scripts/run: installs missing Debian
# packages, configures build/ with Ninja and ccache, and builds.
# Sourced, not run.

set -euo pipefail

ORVANE_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
ORVANE_BUILD_DIR="${ORVANE_BUILD_DIR:-$ORVANE_ROOT/build}"

step() { printf '\n==> %s\n' "$*"; }

# Reads a package list (comments and blank lines dropped).
package_list() {
    sed -e 's/#.*//' -e 's/[[:space:]]*$//' -e '/^$/d' "$1"
}

# Installs the missing packages of a list (default: scripts/lib/packages).
install_packages() {
    local list="${1:-$ORVANE_ROOT/scripts/lib/packages}"
    step "Checking Debian packages ($(basename "$list"))"
    local missing=() pkg status
    for pkg in $(package_list "$list"); do
        status="$(dpkg-query -W -f='${db:Status-Abbrev}' "$pkg" 2>/dev/null || true)"
        [[ "$status" == ii* ]] || missing+=("$pkg")
    done
    if [[ ${#missing[@]} -eq 0 ]]; then
        echo "All packages present."
        return
    fi
    echo "Installing: ${missing[*]}"
    local sudo=()
    [[ "$(id -u)" -eq 0 ]] || sudo=(sudo)
    export DEBIAN_FRONTEND=noninteractive
    "${sudo[@]}" apt-get update -q
    "${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
}

configure() {
    # ccache keeps its objects outside the clone, so a fresh clone (as in CI)
    # rebuilds from cache.
    export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}"
    export CCACHE_BASEDIR="$ORVANE_ROOT"      # cache hits across clones in other folders
    export CCACHE_NOHASHDIR=1
    export CCACHE_SLOPPINESS="${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}"
    mkdir -p "$CCACHE_DIR"
    ccache --max-size=8G >/dev/null

    if [[ -f "$ORVANE_BUILD_DIR/CMakeCache.txt" ]] &&
       ! grep -q '^CMAKE_GENERATOR:INTERNAL=Ninja$' "$ORVANE_BUILD_DIR/CMakeCache.txt"; then
        step "Removing $ORVANE_BUILD_DIR (made with another generator)"
        rm -rf "$ORVANE_BUILD_DIR"
    fi
    if [[ ! -f "$ORVANE_BUILD_DIR/build.ninja" ]]; then
        step "Configuring $ORVANE_BUILD_DIR (Ninja, ccache in $CCACHE_DIR)"
        cmake -S "$ORVANE_ROOT" -B "$ORVANE_BUILD_DIR" -G Ninja \
            -DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache
    else
        step "Using the configured $ORVANE_BUILD_DIR (Ninja reconfigures when CMake files change)"
    fi
}

build() {
    local jobs
    jobs="${ORVANE_JOBS:-$(nproc)}"
    step "Building with $jobs jobs${*:+: $*}"
    ninja -C "$ORVANE_BUILD_DIR" -j "$jobs" "$@"
}

# Makes a program known to the desktop for the user: the shipped desktop file,
# its Exec line starting the given program, in the user's applications folder;
# then the folder's MIME index, without which GIO ignores the file's MimeType
# line (the list of browsers would not name it).
#   install_desktop_file PROGRAM
install_desktop_file() {
    local program="$1"
    local folder="${XDG_DATA_HOME:-$HOME/.local/share}/applications"
    local file="$folder/org.orvane.Orvane.desktop"
    # Quoted as a desktop entry's argument, then escaped as a key's value.
    local quoted="$program"
    quoted="${quoted//\\/\\\\}"
    quoted="${quoted//\"/\\\"}"
    quoted="${quoted//\`/\\\`}"
    quoted="${quoted//\$/\\\$}"
    quoted="${quoted//%/%%}"
    quoted="\"$quoted\""
    quoted="${quoted//\\/\\\\}"
    step "Installing $file for $program"
    mkdir -p "$folder"
    EXEC_LINE="Exec=$quoted %U" awk '/^Exec=/ { print ENVIRON["EXEC_LINE"]; next } { print }' \
        "$ORVANE_ROOT/resources/app/org.orvane.Orvane.desktop" >"$file.tmp"
    mv "$file.tmp" "$file"
    if command -v update-desktop-database >/dev/null; then
        update-desktop-database -q "$folder"
    else
        echo "update-desktop-database is missing (package desktop-file-utils): GIO will not list Orvane as a browser."
    fi
}
