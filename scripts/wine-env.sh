# Sourced: the environment every Wine run of this project uses.
#   . scripts/wine-env.sh
# TARNOCK_WINEPREFIX overrides the prefix (default: <repo>/build/wine).

TARNOCK_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
export TARNOCK_ROOT
export WINEPREFIX="${TARNOCK_WINEPREFIX:-$TARNOCK_ROOT/build/wine}"
export WINEDEBUG="${TARNOCK_WINEDEBUG:--all}"
# No Mono or Gecko install prompts.
export WINEDLLOVERRIDES="mscoree,mshtml="
# Wine's own output (server, helper processes) goes here, never into a pipe
# that a test runner waits on.
export TARNOCK_WINE_LOG="${TARNOCK_WINE_LOG:-$TARNOCK_ROOT/build/logs/wine.log}"
mkdir -p "$(dirname "$TARNOCK_WINE_LOG")"

# Some machines (paravirtualised kernels) cannot run 32-bit Linux programs at
# all, so Wine's 32-bit loader fails with "Exec format error" and only 64-bit
# Windows programs run. TARNOCK_WINE is the loader for Wine's own programs
# (wineboot, reg, cscript): the wrapper (32-bit first) where 32-bit runs.
if /usr/lib/wine/wine --version >/dev/null 2>&1; then
    export TARNOCK_WINE32_RUNS=1
    export TARNOCK_WINE=wine
else
    export TARNOCK_WINE32_RUNS=0
    export TARNOCK_WINE=/usr/lib/wine/wine64
    # New processes are started through this loader too.
    export WINELOADER=/usr/lib/wine/wine64
fi
# The server binary itself: Debian's wrapper forces -p0.
if [ -x /usr/lib/wine/wineserver64 ]; then
    export TARNOCK_WINESERVER=/usr/lib/wine/wineserver64
else
    export TARNOCK_WINESERVER=/usr/lib/wine/wineserver32
fi

# Makes the prefix $WINEPREFIX as this project's runs want it, once: a stamp
# marks it finished, and a half-made one is made again from nothing. Null
# display driver when there is no X display; a virtual desktop under X (no
# window manager there: frameless windows, slow hides).
tarnock_make_prefix()
{
    local stamp="$WINEPREFIX/.tarnock-prefix-ready"
    [ -f "$stamp" ] && return 0
    if [ -d "$WINEPREFIX" ]; then
        "$TARNOCK_WINESERVER" -k >/dev/null 2>&1
        rm -rf "$WINEPREFIX"
    fi
    mkdir -p "$WINEPREFIX"
    {
        "$TARNOCK_WINE" wineboot -i &&
            "$TARNOCK_WINE" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /t REG_SZ /d 'x11,null' /f &&
            "$TARNOCK_WINE" reg add 'HKCU\Software\Wine\Explorer' /v Desktop /t REG_SZ /d Default /f &&
            "$TARNOCK_WINE" reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /t REG_SZ /d 1024x768 /f
    } </dev/null >>"$TARNOCK_WINE_LOG" 2>&1 || return 1
    # The registry reaches the disk when the server ends; the driver choice
    # is made when a server starts.
    "$TARNOCK_WINESERVER" -w
    grep -q '"Graphics"="x11,null"' "$WINEPREFIX/user.reg" || return 1
    touch "$stamp"
}

# The Windows build tree whose programs run here: build/win, or build/win64
# where 32-bit programs cannot run.
tarnock_run_tree()
{
    if [ "$TARNOCK_WINE32_RUNS" = 1 ]; then
        echo "$TARNOCK_ROOT/build/win"
    else
        echo "$TARNOCK_ROOT/build/win64"
    fi
}

# The loader for one Windows program: wine64 for a 64-bit image, the
# wrapper for a 32-bit one, TARNOCK_WINE for anything else.
tarnock_wine_loader()
{
    local exe="$1" off magic
    if [ -f "$exe" ]; then
        # e_lfanew at 0x3c, then "PE\0\0", the file header (20 bytes), the
        # optional header's magic: 0x10b PE32, 0x20b PE32+.
        off=$(od -An -t u4 -j 60 -N 4 "$exe" 2>/dev/null | tr -d ' ')
        if [ -n "$off" ]; then
            magic=$(od -An -t x2 -j $((off + 24)) -N 2 "$exe" 2>/dev/null | tr -d ' ')
            case "$magic" in
                020b) echo /usr/lib/wine/wine64; return ;;
                010b) echo wine; return ;;
            esac
        fi
    fi
    echo "$TARNOCK_WINE"
}

# The directory the wineserver of $WINEPREFIX keeps its socket in. Debian's
# Wine puts it under a random /tmp/wine-XXXXXX named in $WINEPREFIX/wineserver.
tarnock_wineserver_dir()
{
    local dev ino base
    read -r dev ino < <(stat -L -c '%d %i' "$WINEPREFIX" 2>/dev/null) || return 1
    if [ -s "$WINEPREFIX/wineserver" ]; then
        base="/tmp/$(head -n 1 "$WINEPREFIX/wineserver")"
    else
        base="/tmp/.wine-$(id -u)"
    fi
    printf '%s/server-%x-%x\n' "$base" "$dev" "$ino"
}

# Starts a wineserver for $WINEPREFIX unless one runs, so that later starts
# are warm. It runs in the foreground as our child, not as a session leader,
# so no pseudo-terminal it opens can become its controlling terminal. Its
# output goes to $TARNOCK_WINE_LOG. Optional argument: seconds it stays up
# after its last client (default 3; "forever" for -p). A server that never
# had a client stays up until one has come and gone, or `wineserver -k`.
# Never end it with a signal: its device processes stay behind orphaned and
# clients in the middle of a call hang.
tarnock_wineserver_start()
{
    local persist="${1:-}" dir before="" pid i
    [ -d "$WINEPREFIX" ] || return 0
    dir="$(tarnock_wineserver_dir)" || return 0
    [ -S "$dir/socket" ] && before="$(stat -c %i "$dir/socket" 2>/dev/null)"
    local opt=()
    case "$persist" in
        "") opt=(-p3) ;;
        forever) opt=(-p) ;;
        *) opt=("-p$persist") ;;
    esac
    "$TARNOCK_WINESERVER" -f "${opt[@]}" </dev/null >>"$TARNOCK_WINE_LOG" 2>&1 &
    pid=$!
    # Wait until it serves (a fresh socket) or it gave way to a running one.
    for i in $(seq 1 100); do
        if ! kill -0 "$pid" 2>/dev/null; then
            wait "$pid" 2>/dev/null
            return 0
        fi
        dir="$(tarnock_wineserver_dir)"
        if [ -S "$dir/socket" ] && [ "$(stat -c %i "$dir/socket" 2>/dev/null)" != "$before" ]; then
            disown "$pid" 2>/dev/null
            return 0
        fi
        sleep 0.05
    done
    disown "$pid" 2>/dev/null
    return 0
}

# Ends the wineserver of $WINEPREFIX (and with it every program left in the
# prefix) and starts a new one; argument as tarnock_wineserver_start.
tarnock_wineserver_restart()
{
    "$TARNOCK_WINESERVER" -k >/dev/null 2>&1
    "$TARNOCK_WINESERVER" -w >/dev/null 2>&1
    tarnock_wineserver_start "$@"
}
