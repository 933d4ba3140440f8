# Sourced by the quick-start scripts: makes sure the Debian packages the build needs are
# there. As root it installs what is missing; otherwise it prints the apt-get line.
vorandel_need() {
    local missing=()
    for p in "$@"; do
        dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    if [ "$(id -u)" -eq 0 ]; then
        echo "Installing: ${missing[*]}"
        export DEBIAN_FRONTEND=noninteractive
        apt-get update -qq && apt-get install -y -qq "${missing[@]}" >/dev/null || {
            echo "apt-get install failed" >&2; return 1; }
    else
        echo "Missing packages. Install them with:" >&2
        echo "  sudo apt-get install ${missing[*]}" >&2
        return 1
    fi
}
VORANDEL_BUILD_PACKAGES=(g++ cmake make pkg-config libncurses-dev)
VORANDEL_TEST_PACKAGES=(libgtest-dev tmux python3 python3-ezdxf python3-pyte groff-base)
