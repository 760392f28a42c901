// The owning handle type the Win32 layer keeps ports and events in.
#include <windows.h>

#include <utility>

#include <gtest/gtest.h>

#include "win32/Handle.h"

using namespace vorlan::win32;

namespace {

bool IsOpenHandle(HANDLE h)
{
    DWORD flags = 0;
    return GetHandleInformation(h, &flags) != 0;
}

TEST(Handle, ClosesOnceWhenItGoesOrIsReplaced)
{
    HANDLE first = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE second = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    ASSERT_TRUE(IsOpenHandle(first));
    ASSERT_TRUE(IsOpenHandle(second));
    {
        Handle h(first);
        EXPECT_TRUE(h.Valid());
        h.Reset(second);
        EXPECT_FALSE(IsOpenHandle(first));
        EXPECT_EQ(second, h.Get());
        // Resetting to the handle it holds must not close it.
        h.Reset(second);
        EXPECT_TRUE(IsOpenHandle(second));
    }
    EXPECT_FALSE(IsOpenHandle(second));
}

TEST(Handle, MoveAndDetachHandOverOwnership)
{
    HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    Handle a(event);
    Handle b(std::move(a));
    EXPECT_FALSE(a.Valid());
    EXPECT_EQ(event, b.Get());
    Handle c;
    c = std::move(b);
    EXPECT_FALSE(b.Valid());
    HANDLE raw = c.Detach();
    EXPECT_FALSE(c.Valid());
    EXPECT_TRUE(IsOpenHandle(raw)) << "Detach must not close";
    CloseHandle(raw);
}

TEST(Handle, NullAndInvalidAreEmpty)
{
    EXPECT_FALSE(Handle().Valid());
    EXPECT_FALSE(Handle(nullptr).Valid());
    EXPECT_FALSE(Handle(INVALID_HANDLE_VALUE).Valid());
}

}  // namespace
