// start_watch: starts a window program and measures the time from its start
// to its start-up box, then lets it end as an operator would (OK on every
// box, then close the main window). A console program run under Wine by
// scripts/bench-cost.sh; prints one line "box_ms=<ms>".
//
//   start_watch [--timeout MS] EXE [ARGS...]     (EXE as a Windows path)
//
// The watch polls the top-level windows every millisecond: a box counts
// once it is visible and belongs to the started process.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

double Ms(LARGE_INTEGER from, LARGE_INTEGER to)
{
    static LARGE_INTEGER freq = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f;
    }();
    return 1000.0 * static_cast<double>(to.QuadPart - from.QuadPart) / static_cast<double>(freq.QuadPart);
}

// A visible top-level window of the process: a box (class #32770) or, with
// wantBox false, any other window (the main window).
HWND FindOwnWindow(DWORD pid, bool wantBox)
{
    for (HWND h = GetTopWindow(nullptr); h; h = GetWindow(h, GW_HWNDNEXT)) {
        DWORD owner = 0;
        GetWindowThreadProcessId(h, &owner);
        if (owner != pid || !IsWindowVisible(h))
            continue;
        char cls[16] = {};
        GetClassNameA(h, cls, sizeof cls);
        if ((std::strcmp(cls, "#32770") == 0) == wantBox)
            return h;
    }
    return nullptr;
}

std::string Quote(const char* arg)
{
    std::string s(arg);
    if (!s.empty() && s.find_first_of(" \t\"") == std::string::npos)
        return s;
    std::string q = "\"";
    for (char c : s) {
        if (c == '"')
            q += '\\';
        q += c;
    }
    return q + "\"";
}

}  // namespace

int main(int argc, char** argv)
{
    DWORD timeoutMs = 30000;
    int first = 1;
    if (argc > 2 && std::strcmp(argv[1], "--timeout") == 0) {
        timeoutMs = static_cast<DWORD>(std::strtoul(argv[2], nullptr, 10));
        first = 3;
    }
    if (first >= argc) {
        std::fprintf(stderr, "usage: start_watch [--timeout MS] EXE [ARGS...]\n");
        return 2;
    }
    std::string cmd;
    for (int i = first; i < argc; ++i)
        cmd += (i > first ? " " : "") + Quote(argv[i]);

    STARTUPINFOA si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    LARGE_INTEGER t0, t1;
    QueryPerformanceCounter(&t0);
    if (!CreateProcessA(nullptr, &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
        std::fprintf(stderr, "start_watch: cannot start %s (error %lu)\n", cmd.c_str(), GetLastError());
        return 1;
    }
    CloseHandle(pi.hThread);
    const DWORD pid = pi.dwProcessId;
    const DWORD deadline = GetTickCount() + timeoutMs;
    auto late = [&] { return static_cast<LONG>(GetTickCount() - deadline) > 0; };
    int rc = 0;

    HWND box = nullptr;
    while (!(box = FindOwnWindow(pid, true))) {
        if (late() || WaitForSingleObject(pi.hProcess, 1) == WAIT_OBJECT_0) {
            std::fprintf(stderr, "start_watch: no start-up box from %s\n", cmd.c_str());
            rc = 1;
            break;
        }
    }
    if (box) {
        QueryPerformanceCounter(&t1);
        std::printf("box_ms=%.1f\n", Ms(t0, t1));
        std::fflush(stdout);
        // OK on every box; close the main window once it shows.
        bool closed = false;
        while (WaitForSingleObject(pi.hProcess, 5) == WAIT_TIMEOUT) {
            if (late()) {
                std::fprintf(stderr, "start_watch: %s did not end; terminated\n", cmd.c_str());
                TerminateProcess(pi.hProcess, 1);
                rc = 1;
                break;
            }
            if (HWND b = FindOwnWindow(pid, true)) {
                PostMessageA(b, WM_COMMAND, IDOK, 0);
            } else if (!closed) {
                if (HWND main = FindOwnWindow(pid, false)) {
                    PostMessageA(main, WM_CLOSE, 0, 0);
                    closed = true;
                }
            }
        }
    }
    if (rc != 0 && WaitForSingleObject(pi.hProcess, 0) == WAIT_TIMEOUT)
        TerminateProcess(pi.hProcess, 1);
    CloseHandle(pi.hProcess);
    return rc;
}
