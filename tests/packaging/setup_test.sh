#!/bin/bash
# The setup program under Wine, in a fresh prefix of its own made as
# scripts/setup.sh makes the project's:
#   install:  setup /S exits 0; the files in the 32-bit Program Files, the
#             Start-menu entries, the uninstall entry, the program's own
#             registration; a 32-bit cscript's CreateObject starts the
#             installed program and About answers; uninstall /S; then nothing
#             of ours is left in the prefix's files and registry, and
#             nothing that was there is gone;
#   running:  with the installed program running, the setup and the
#             uninstaller refuse and leave its files as they were;
#   upgrade:  install into another folder (/D=), install again over it (it
#             finds the folder itself), uninstall, nothing left.
#   tests/packaging/setup_test.sh SETUP.EXE STAGE VERSION WORK-DIR
# STAGE is the tree's `cmake --install` staging the setup was made from: the
# setup installs each of its files, as they are, and nothing else.
# TARNOCK_SETUP_SCENARIOS picks some of "install running upgrade" (default
# all, in that order); each ends where the base snapshot began.
# The 32-bit setup (the product) is tested with 32-bit cscript and reg, in
# the registry's 32-bit view; exit 77 (skipped) where 32-bit programs cannot
# run. The 64-bit twin of the 64-bit tree is tested with the 64-bit ones.
set -uo pipefail
setup="$1" stage="$2" version="$3"
work="$(mkdir -p "$4" && cd "$4" && pwd)"
HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
export TARNOCK_WINEPREFIX="$work/wine"
. "$HERE/../../scripts/e2e_lib.sh"

[ -f "$setup" ] || { echo "FAIL: no setup at $setup"; exit 1; }
setup="$(cd "$(dirname "$setup")" && pwd)/$(basename "$setup")"
# The setup's loader runs its programs; Wine's own of the same bitness.
wine="$(tarnock_wine_loader "$setup")"
if [ "$wine" = wine ]; then
    if [ "$TARNOCK_WINE32_RUNS" != 1 ]; then
        echo "SKIP: this machine cannot run 32-bit programs, and this setup is one;" \
             "the 64-bit tree's setup_install runs the same steps on its 64-bit twin"
        exit 77
    fi
    sysdir=syswow64
else
    sysdir=system32
fi
echo "setup: $setup ($sysdir programs)"
wineserver=("$TARNOCK_WINESERVER")

rm -rf "$work"
mkdir -p "$work"
echo "making a fresh prefix $WINEPREFIX"
tarnock_make_prefix || { echo "FAIL: the prefix could not be made (see $TARNOCK_WINE_LOG)"; exit 1; }
trap '"${wineserver[@]}" -k >/dev/null 2>&1' EXIT

# The 32-bit Program Files folder (the 64-bit twin's $PROGRAMFILES32 is the
# 64-bit one).
if [ "$sysdir" = syswow64 ]; then
    default_dir="$WINEPREFIX/drive_c/Program Files (x86)/Tarnock"
else
    default_dir="$WINEPREFIX/drive_c/Program Files/Tarnock"
fi
menu="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Tarnock"
uninst_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Tarnock'
ours=(Tarnock.exe vorlan2.html vorlan-monitor.exe readme.txt uninstall.exe
      examples/drive_station.vbs examples/drive_station.js examples/early_bound.cpp examples/early_bound.exe
      wireshark/vorlan.lua)
# Every staged file is one the setup installs.
staged="$(cd "$stage" && find . -type f -printf '%P\n' | sort | tr '\n' ' ')"
expected="$(printf '%s\n' "${ours[@]}" | grep -v -x uninstall.exe | sort | tr '\n' ' ')"
if [ "$staged" = "$expected" ]; then
    pass "the staging holds what the setup installs: $staged"
else
    fail "the staging holds \"$staged\", the setup installs \"$expected\""
fi

# idle: waits (up to 120 s) until every program of the prefix has ended and
# its server is gone, so that the registry is on the disk. The uninstaller
# goes on in a copy of itself after the one started has returned.
idle() { timeout 120 "${wineserver[@]}" -w; }
# w32 PROGRAM ARGS...: one of Wine's own programs, of the setup's bitness.
w32() { "$wine" "C:\\windows\\$sysdir\\$1" "${@:2}" </dev/null 2>>"$TARNOCK_WINE_LOG"; }
# q32 KEY VALUE: the data of a value in the setup's registry view.
q32()
{
    w32 reg.exe query "$1" /v "$2" | tr -d '\r' |
        sed -n "s/^ *$2 *REG_[A-Z_]* *//p"
}
run_setup() { "$wine" "$setup" "$@" </dev/null >>"$TARNOCK_WINE_LOG" 2>&1; }

# snapshot NAME: the prefix's files (with sizes) and a registry export.
snapshot()
{
    idle
    (cd "$WINEPREFIX" && find drive_c -printf '%y %p\n' | sort) >"$work/$1.files"
    "$wine" regedit /E "$(winpath "$work/$1.reg")" </dev/null >>"$TARNOCK_WINE_LOG" 2>&1
    idle
}

# What changes by itself between two snapshots, whatever the programs: Wine
# writes its display adapter's keys anew (a new GUID, a new driver date) at
# each start of the desktop; the NSIS
# uninstaller runs a copy of itself from the temp folder, which cannot remove
# itself and its folder while it runs.
allow=(
    --allow-key '^HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Control\\(Video|Class\\\{4D36E968-E325-11CE-BFC1-08002BE10318\})(\\|$)'$'\t''Wine display adapter keys'
    --allow-file '^[df] drive_c/users/[^/]+/Temp/'$'\t''temp folder'
)
# compare WHAT: the prefix as at the first snapshot.
compare()
{
    snapshot after
    if python3 "$HERE/prefix_diff.py" "$work/base.files" "$work/after.files" "$work/base.reg" "$work/after.reg" \
        "${allow[@]}" >"$work/diff.txt"; then
        pass "$1: nothing of ours left, nothing gone ($(tr '\n' ';' <"$work/diff.txt"))"
    else
        fail "$1: the prefix differs from before the install:"
        head -n 40 "$work/diff.txt"
    fi
}

# installed DIR: the files, the menu, the uninstall entry and the
# registration of an install in DIR (a host path).
installed()
{
    local dir="$1" f windir clsid server exe size
    windir="$("$wine" winepath -w "$dir" 2>/dev/null | tr -d '\r')"
    for f in "${ours[@]}"; do
        [ -f "$dir/$f" ] || { fail "not installed: $dir/$f"; return 1; }
    done
    for f in "${ours[@]}"; do
        [ "$f" = uninstall.exe ] || cmp -s "$dir/$f" "$stage/$f" || { fail "installed $f differs from $stage/$f"; return 1; }
    done
    pass "files in $windir: ${ours[*]}, as staged"
    for f in Tarnock.lnk "Tarnock help.lnk" "Uninstall Tarnock.lnk"; do
        [ -f "$menu/$f" ] || { fail "no Start-menu entry $f"; return 1; }
    done
    grep -a -q -F "$windir\\Tarnock.exe" "$menu/Tarnock.lnk" &&
        grep -a -q -F "$windir\\vorlan2.html" "$menu/Tarnock help.lnk" &&
        grep -a -q -F "$windir\\uninstall.exe" "$menu/Uninstall Tarnock.lnk" &&
        pass "Start-menu entries: the program, its help, the uninstaller" ||
        fail "the Start-menu entries do not point into $windir"

    [ "$(q32 "$uninst_key" DisplayVersion)" = "$version" ] &&
        [ "$(q32 "$uninst_key" Publisher)" = "the VORLAN bus team" ] &&
        [ "$(q32 "$uninst_key" UninstallString)" = "\"$windir\\uninstall.exe\"" ] &&
        [ "$(q32 "$uninst_key" QuietUninstallString)" = "\"$windir\\uninstall.exe\" /S" ] &&
        [ "$(q32 "$uninst_key" InstallLocation)" = "$windir" ] ||
        { fail "uninstall entry: $(w32 reg.exe query "$uninst_key" | tr -d '\r' | tr '\n' ';')"; return 1; }
    size=$(($(q32 "$uninst_key" EstimatedSize)))
    exe=$(du -k -s "$dir" | cut -f1)
    if [ "$size" -gt 0 ] && [ $((size * 10)) -ge $((exe * 9)) ] && [ $((size * 10)) -le $((exe * 11)) ]; then
        pass "uninstall entry: version $version, publisher, size $size KB (du: $exe KB), uninstall commands"
    else
        fail "uninstall entry: EstimatedSize $size KB, the folder has $exe KB"
    fi

    # The program's own registration, pointing at the installed file.
    clsid="$(w32 reg.exe query 'HKCR\Tarnock.TBusServer\CLSID' /ve | tr -d '\r' | grep -o '{[-0-9A-Fa-f]*}')"
    server="$(w32 reg.exe query "HKCR\\CLSID\\$clsid\\LocalServer32" /ve | tr -d '\r' |
              sed -n 's/^ *(Default) *REG_SZ *//p')"
    server="${server%% /*}"
    server="${server%% -*}"
    exe="$("$wine" winepath -u "$server" 2>/dev/null | tr -d '\r')"
    if [ -n "$clsid" ] && [ -n "$exe" ] && [ "$exe" -ef "$dir/Tarnock.exe" ]; then
        pass "Tarnock.TBusServer $clsid registered, LocalServer32 $server"
    else
        fail "registration: CLSID \"$clsid\", LocalServer32 \"$server\" (not $dir/Tarnock.exe)"
        return 1
    fi
}

# processes: the prefix's own processes (Wine's loader running with our
# WINEPREFIX), one "PID|COMMAND LINE" a line; Wine shows a program's Windows
# command line.
processes()
{
    local p exe
    for p in /proc/[0-9]*; do
        exe="$(readlink "$p/exe" 2>/dev/null)" || continue
        [[ "$exe" == /usr/lib/wine/* ]] || continue
        grep -q -z -x -F "WINEPREFIX=$WINEPREFIX" "$p/environ" 2>/dev/null || continue
        echo "${p#/proc/}|$(tr '\0' ' ' <"$p/cmdline" 2>/dev/null)"
    done
}

# automation DIR: a cscript of the setup's bitness (32-bit for the product)
# creates the object and holds it until told to let go; meanwhile the
# prefix's process list must show the installed program, started by COM.
cat >"$work/about.vbs" <<'VBS'
Set bus = CreateObject("Tarnock.TBusServer")
WScript.Echo "About: " & bus.About
' Wine's script host has no WScript.Sleep: it looks for the file for at most
' 60 s (a clock that goes past midnight ends it).
Set fs = CreateObject("Scripting.FileSystemObject")
t = Timer
Do Until fs.FileExists(WScript.Arguments.Item(0)) Or Timer - t > 60 Or Timer < t
Loop
Set bus = Nothing
VBS
automation()
{
    local out="$work/about.out" windir short pid server
    rm -f "$out" "$work/release"
    timeout 120 "$wine" "C:\\windows\\$sysdir\\cscript.exe" //nologo "$(winpath "$work/about.vbs")" \
        "$(winpath "$work/release")" </dev/null >"$out" 2>>"$TARNOCK_WINE_LOG" &
    pid=$!
    windir="$("$wine" winepath -w "$1" 2>/dev/null | tr -d '\r')"
    short="$("$wine" winepath -s "$windir" 2>/dev/null | tr -d '\r')"
    if wait_until --while "$pid" 60 grep -q "^About:" "$out"; then
        server="$(processes | grep -i -F -e "$windir\\Tarnock.exe" -e "${short:-$windir}\\Tarnock.exe")"
        if grep -q -x -F "About: VORLAN COM server" <(tr -d '\r' <"$out") && [ -n "$server" ]; then
            pass "$sysdir cscript: CreateObject started the installed program ($server), About answered"
        else
            fail "$sysdir cscript: $(tr -d '\r' <"$out"); the prefix's processes: $(processes | tr '\n' ';')"
        fi
    else
        fail "$sysdir cscript gave no About: $(tr -d '\r' <"$out" | tr '\n' ';')"
    fi
    touch "$work/release"
    wait "$pid"
    idle || fail "the program COM started did not end with its client"
}

# uninstall DIR: the silent uninstall exits 0 and removes the folder.
uninstall()
{
    "$wine" "$(winpath "$1/uninstall.exe")" /S </dev/null >>"$TARNOCK_WINE_LOG" 2>&1
    local rc=$?
    idle
    if [ "$rc" = 0 ] && [ ! -e "$1" ]; then
        pass "uninstall.exe /S exits 0, the folder is gone"
    else
        fail "uninstall.exe /S: exit $rc, left: $(ls -A "$1" 2>/dev/null | tr '\n' ' ')"
    fi
}

# folder_state DIR: every file's checksum and modification time.
folder_state() { (cd "$1" && find . -type f -printf '%p %T@ ' -exec sha256sum {} \; | sort); }

echo "== base snapshot"
# A first run of the programs the steps use, so that what Wine sets up on
# first use is in the base.
w32 cscript.exe //nologo "$(winpath "$work/about.vbs")" >/dev/null 2>&1
w32 reg.exe query "$uninst_key" >/dev/null 2>&1
snapshot base

scenario_install()
{
    local rc
    echo "== install, use, uninstall"
    run_setup /S
    rc=$?
    [ "$rc" = 0 ] && pass "setup /S exits 0" || fail "setup /S exited $rc"
    idle
    if installed "$default_dir"; then
        automation "$default_dir"
    fi
    uninstall "$default_dir"
    compare "install and uninstall"
}

scenario_running()
{
    local rc
    echo "== with the program running"
    run_setup /S
    idle
    installed "$default_dir" >/dev/null || fail "the second install did not install"
    running_exe="$("$wine" winepath -w "$default_dir/Tarnock.exe" 2>/dev/null | tr -d '\r')"
    (cd "$default_dir" && exec "$wine" "$running_exe") </dev/null >>"$TARNOCK_WINE_LOG" 2>&1 &
    tarnock_pid=$!
    if wait_until --while "$tarnock_pid" 60 eval 'grep -q -i -F "$running_exe" < <(processes)'; then
        folder_state "$default_dir" >"$work/running.before"
        run_setup /S
        rc=$?
        [ "$rc" != 0 ] && pass "setup /S refuses while Tarnock.exe runs (exit $rc)" ||
            fail "setup /S exited 0 while Tarnock.exe runs"
        "$wine" "$(winpath "$default_dir/uninstall.exe")" /S </dev/null >>"$TARNOCK_WINE_LOG" 2>&1
        # The uninstaller goes on in its copy in the temp folder (running
        # when the first one returns); the program keeps the prefix busy.
        wait_until 120 eval '! grep -q -F "\\~nsu" < <(processes)' || fail "the uninstaller's copy did not end"
        folder_state "$default_dir" >"$work/running.after"
        if diff "$work/running.before" "$work/running.after" >/dev/null; then
            pass "the setup and the uninstaller left the running program's files as they were"
        else
            fail "files changed while the program ran: $(diff "$work/running.before" "$work/running.after" | head -n 5)"
        fi
        gone "$tarnock_pid" && fail "Tarnock.exe ended during the refused setup"
    else
        fail "Tarnock.exe did not show in the prefix's process list"
    fi
    # Ends the program (at its start-up box) and whatever of the prefix runs.
    "${wineserver[@]}" -k >/dev/null 2>&1
    wait "$tarnock_pid" 2>/dev/null
    idle
    uninstall "$default_dir"
    compare "refused while running, then uninstalled"
}

scenario_upgrade()
{
    local rc
    echo "== upgrade"
    plant="$WINEPREFIX/drive_c/PlantTarnock"
    run_setup /S '/D=C:\PlantTarnock'
    rc=$?
    [ "$rc" = 0 ] && [ -f "$plant/Tarnock.exe" ] && pass "setup /S /D=C:\\PlantTarnock" ||
        fail "setup /S /D=C:\\PlantTarnock: exit $rc"
    idle
    run_setup /S
    rc=$?
    idle
    [ "$rc" = 0 ] && pass "setup /S over the earlier install exits 0" || fail "setup /S over the earlier install: exit $rc"
    [ ! -e "$default_dir" ] && pass "the upgrade went into the earlier folder" ||
        fail "the upgrade installed into $default_dir, not the earlier folder"
    installed "$plant" && automation "$plant"
    uninstall "$plant"
    compare "install, upgrade, uninstall"
}

for scenario in ${TARNOCK_SETUP_SCENARIOS:-install running upgrade}; do
    "scenario_$scenario"
done

finish setup_install
