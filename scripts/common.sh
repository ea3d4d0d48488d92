# SPDX-License-Identifier: MIT
# Shared by scripts/run, scripts/test and scripts/package: install what is missing, configure and build.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# install_packages [LIST]: the packages of LIST (default scripts/packages.txt) not yet installed.
install_packages() {
    local wanted missing=()
    wanted=$(grep -vE '^\s*(#|$)' "${1:-$top/scripts/packages.txt}")
    for p in $wanted; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    local sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    echo "Installing: ${missing[*]}"
    $sudo apt-get update
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y "${missing[@]}"
}

# build_tree DIR [extra cmake arguments...]; BUILD_TARGETS limits the build to those targets.
build_tree() {
    local dir=$1
    shift
    cmake -S "$top" -B "$dir" -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" "$@"
    local targets=()
    for target in ${BUILD_TARGETS:-}; do
        targets+=(--target "$target")
    done
    cmake --build "$dir" --parallel "$(nproc)" "${targets[@]}"
}
