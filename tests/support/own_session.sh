# Source it, then call own_session DIR: the programs started from here on get a home, XDG
# folders and a temporary folder of their own under DIR, and see no desktop of the machine's.
# The agent takes the desktop's program for web pages before BROWSER, and writes its probe
# into the temporary folder; a test that started it in the machine's session would depend on
# what the machine has installed and on what other runs leave there.
own_session() {
    local dir=$1
    # The machine's, for files that a program running as another user must reach (a proxy
    # started as root drops to a user of its own), which the session's folders do not let in.
    OWN_SESSION_MACHINE_TMPDIR=${OWN_SESSION_MACHINE_TMPDIR:-${TMPDIR:-/tmp}}
    mkdir -p "$dir/home" "$dir/config" "$dir/data" "$dir/cache" "$dir/state" \
        "$dir/config-dirs" "$dir/data-dirs" "$dir/runtime" "$dir/tmp"
    chmod 700 "$dir/runtime"
    export HOME="$dir/home"
    export XDG_CONFIG_HOME="$dir/config" XDG_DATA_HOME="$dir/data" XDG_CACHE_HOME="$dir/cache"
    export XDG_STATE_HOME="$dir/state" XDG_RUNTIME_DIR="$dir/runtime"
    # Empty, so that neither the system's default applications nor its desktop entries count.
    export XDG_CONFIG_DIRS="$dir/config-dirs" XDG_DATA_DIRS="$dir/data-dirs"
    export TMPDIR="$dir/tmp"
    unset XDG_CURRENT_DESKTOP XDG_SESSION_DESKTOP DESKTOP_SESSION KDE_FULL_SESSION \
        GNOME_DESKTOP_SESSION_ID
}
