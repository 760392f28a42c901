#pragma once
// Owns one BSTR and frees it once. A null BSTR is the empty text.
#include <oleauto.h>

class Bstr {
public:
    Bstr() = default;
    // SysAllocString; holds null when the allocation failed.
    explicit Bstr(const wchar_t* text) : s_(SysAllocString(text)) {}
    ~Bstr() { SysFreeString(s_); }

    Bstr(const Bstr&) = delete;
    Bstr& operator=(const Bstr&) = delete;
    Bstr(Bstr&& other) noexcept : s_(other.Detach()) {}
    Bstr& operator=(Bstr&& other) noexcept
    {
        if (this != &other) {
            SysFreeString(s_);
            s_ = other.Detach();
        }
        return *this;
    }

    // For an out-parameter that hands over a string: whatever was held is freed first.
    BSTR* Receive()
    {
        SysFreeString(s_);
        s_ = nullptr;
        return &s_;
    }

    BSTR Get() const { return s_; }
    explicit operator bool() const { return s_ != nullptr; }

    // Hands the string to the caller, who frees it.
    BSTR Detach()
    {
        BSTR s = s_;
        s_ = nullptr;
        return s;
    }

private:
    BSTR s_ = nullptr;
};
