#pragma once
// Helpers of the form layer's in-process tests.
#include <windows.h>
// After windows.h.
#include <commctrl.h>

#include <functional>
#include <string>
#include <vector>

#include "forms/Vcl.h"

// Answers every box at once and keeps what was asked.
class RecordingDialogs : public TDialogService {
public:
    struct Box {
        std::string text, caption;
        unsigned flags;
    };
    RecordingDialogs() { previous_ = SetDialogService(this); }
    ~RecordingDialogs() override { SetDialogService(previous_); }

    int MessageBox(const std::string& text, const std::string& caption, unsigned flags) override
    {
        boxes.push_back({text, caption, flags});
        if (onBox)
            onBox();
        return answer;
    }

    std::vector<Box> boxes;
    int answer = IDOK;
    std::function<void()> onBox;  // runs inside the box, as its modal loop would

private:
    TDialogService* previous_;
};

// Runs the window thread's messages until done() holds; false if it did not
// within the guard time (a hang guard, not a timing check).
inline bool PumpUntil(const std::function<bool()>& done, DWORD guardMs = 10000)
{
    const DWORD start = GetTickCount();
    while (!done()) {
        Application->ProcessMessages();
        if (GetTickCount() - start > guardMs)
            return false;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
    return true;
}

// Place of a window in its parent's client area.
inline RECT PlaceInParent(HWND h)
{
    RECT r;
    GetWindowRect(h, &r);
    MapWindowPoints(nullptr, GetParent(h), reinterpret_cast<POINT*>(&r), 2);
    return r;
}

inline std::string WindowText(HWND h)
{
    char buf[512] = {};
    GetWindowTextA(h, buf, sizeof buf);
    return buf;
}
