#pragma once
// Shared pieces of the in-process COM tests: the trace capture and small helpers.
#include <windows.h>

#include <string>
#include <vector>

#include "com/ComModule.h"

inline std::vector<std::string>& TraceLines()
{
    static std::vector<std::string> lines;
    return lines;
}

inline void CaptureTrace(const char* line) { TraceLines().push_back(line); }

inline std::string Narrow(const wchar_t* w)
{
    if (!w)
        return std::string();
    int n = WideCharToMultiByte(CP_ACP, 0, w, -1, nullptr, 0, nullptr, nullptr);
    std::string s(n > 0 ? n : 1, '\0');
    WideCharToMultiByte(CP_ACP, 0, w, -1, &s[0], n, nullptr, nullptr);
    s.resize(n > 0 ? n - 1 : 0);
    return s;
}

// The thread's error object, taken (and so cleared).
struct TakenError {
    bool present = false;
    GUID guid = GUID_NULL;
    std::string source;
    std::string description;
};

inline TakenError TakeErrorInfo()
{
    TakenError t;
    IErrorInfo* info = nullptr;
    if (GetErrorInfo(0, &info) != S_OK || !info)
        return t;
    t.present = true;
    info->GetGUID(&t.guid);
    BSTR s = nullptr;
    if (SUCCEEDED(info->GetSource(&s))) {
        t.source = Narrow(s);
        SysFreeString(s);
    }
    if (SUCCEEDED(info->GetDescription(&s))) {
        t.description = Narrow(s);
        SysFreeString(s);
    }
    info->Release();
    return t;
}

inline const char* TypeLibKind() { return sizeof(void*) == 8 ? "win64" : "win32"; }
