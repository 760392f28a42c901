#pragma once
// Owns one reference to a COM interface and releases it once.
#include <unknwn.h>

template <class T>
class ComPtr {
public:
    constexpr ComPtr() = default;
    ~ComPtr() { Reset(); }

    ComPtr(const ComPtr& other) : p_(other.p_)
    {
        if (p_)
            p_->AddRef();
    }
    ComPtr& operator=(const ComPtr& other)
    {
        if (other.p_)
            other.p_->AddRef();
        Reset();
        p_ = other.p_;
        return *this;
    }
    ComPtr(ComPtr&& other) noexcept : p_(other.p_) { other.p_ = nullptr; }
    ComPtr& operator=(ComPtr&& other) noexcept
    {
        if (this != &other) {
            Reset();
            p_ = other.p_;
            other.p_ = nullptr;
        }
        return *this;
    }

    // For an out-parameter that hands over a reference: whatever was held is released first.
    T** Receive()
    {
        Reset();
        return &p_;
    }
    void** ReceiveVoid() { return reinterpret_cast<void**>(Receive()); }

    T* Get() const { return p_; }
    T* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }

    // Hands the reference to the caller, who releases it.
    T* Detach()
    {
        T* p = p_;
        p_ = nullptr;
        return p;
    }
    void Reset()
    {
        T* p = p_;
        p_ = nullptr;
        if (p)
            p->Release();
    }

private:
    T* p_ = nullptr;
};
