#pragma once
// Owns one open registry key and closes it once. The predefined roots
// (HKEY_CLASSES_ROOT ...) are never owned: open a subkey of them instead.
#include <windows.h>

namespace vorlan::win32 {

class RegKey {
public:
    RegKey() = default;
    ~RegKey() { Reset(); }

    RegKey(const RegKey&) = delete;
    RegKey& operator=(const RegKey&) = delete;
    RegKey(RegKey&& other) noexcept : k_(other.k_) { other.k_ = nullptr; }
    RegKey& operator=(RegKey&& other) noexcept
    {
        if (this != &other) {
            Reset();
            k_ = other.k_;
            other.k_ = nullptr;
        }
        return *this;
    }

    // RegOpenKeyExA; the key held before is closed first.
    LONG Open(HKEY root, const char* subKey, REGSAM access)
    {
        Reset();
        return Took(RegOpenKeyExA(root, subKey, 0, access, &k_));
    }
    // RegCreateKeyExA, non-volatile.
    LONG Create(HKEY root, const char* subKey, REGSAM access)
    {
        Reset();
        return Took(RegCreateKeyExA(root, subKey, 0, nullptr, REG_OPTION_NON_VOLATILE, access, nullptr, &k_,
                                    nullptr));
    }

    HKEY Get() const { return k_; }
    explicit operator bool() const { return k_ != nullptr; }

    void Reset()
    {
        if (k_)
            RegCloseKey(k_);
        k_ = nullptr;
    }

private:
    // A failed call holds nothing, whatever it left in the out-parameter.
    LONG Took(LONG rc)
    {
        if (rc != ERROR_SUCCESS)
            k_ = nullptr;
        return rc;
    }

    HKEY k_ = nullptr;
};

} // namespace vorlan::win32
