# Sourced by the scripts beside it.

# A bound on the address space means nothing under a sanitizer: the script is skipped
# (exit 77) when its SANITIZED argument is 1.
skip_when_sanitized() {
    if [ "${1:-0}" = 1 ]; then
        echo "SKIP: a sanitizer build needs far more address space than the bound"
        exit 77
    fi
}

# Makes the empty scratch folder $WORK, removed at the exit, and goes into it.
enter_scratch() {
    rm -rf "$WORK"
    mkdir -p "$WORK"
    trap 'rm -rf "$WORK"' EXIT
    cd "$WORK" || exit 1
}
