#pragma once
// Owns one kernel handle and closes it once. Both "no handle" values of the
// Win32 API (NULL and INVALID_HANDLE_VALUE) count as empty.
#include <windows.h>

namespace vorlan::win32 {

class Handle {
public:
    Handle() = default;
    explicit Handle(HANDLE h) : h_(h) {}
    ~Handle() { Reset(); }

    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    Handle(Handle&& other) noexcept : h_(other.Detach()) {}
    Handle& operator=(Handle&& other) noexcept
    {
        if (this != &other)
            Reset(other.Detach());
        return *this;
    }

    static bool IsValid(HANDLE h) { return h != nullptr && h != INVALID_HANDLE_VALUE; }
    bool Valid() const { return IsValid(h_); }
    explicit operator bool() const { return Valid(); }
    HANDLE Get() const { return h_; }

    // Hands the handle to the caller, who closes it.
    HANDLE Detach()
    {
        HANDLE h = h_;
        h_ = INVALID_HANDLE_VALUE;
        return h;
    }
    void Reset(HANDLE h = INVALID_HANDLE_VALUE)
    {
        if (IsValid(h_) && h_ != h)
            CloseHandle(h_);
        h_ = h;
    }

private:
    HANDLE h_ = INVALID_HANDLE_VALUE;
};

} // namespace vorlan::win32
