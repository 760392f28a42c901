#pragma once
// Helpers of the main window's in-process tests: a fresh TForm1 per test on a
// clock that runs as it is read (the stop broadcast's 2 s pass at once),
// every message box answered and recorded, and the operator's actions sent
// to the real windows.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>

#include "../line/serial_sim.h"
#include "../forms/forms_support.h"
#include "window/IO_Form.h"
#include "window/SelStat.h"

using namespace vorlan::line;

using namespace vorlan::engine;

class RunningClock : public TickClock {
public:
    std::uint32_t Now() override { return now_.fetch_add(1) + 1; }

private:
    std::atomic<std::uint32_t> now_{5000};
};

class MainWindow : public testing::Test {
protected:
    void SetUp() override { Create(); }
    void TearDown() override
    {
        if (form) {
            // As closing the window does: stop broadcast, line released.
            form->CloseQuery();
            form->Free();
            form = nullptr;
            Form1 = nullptr;
        }
        Application->ProcessMessages();
    }

    void Create()
    {
        form = new TForm1(Application, clock);
        Form1 = form;
    }

    // The ways an operator works the window, sent to its real windows.
    void Command(TMenuItem* item) { SendMessageA(form->Handle(), WM_COMMAND, item->Command(), 0); }
    static void Click(TControl* c) { SendMessageA(c->Handle(), BM_CLICK, 0, 0); }
    static void ClickArrow(TUpDown* u, bool up)
    {
        RECT r;
        GetClientRect(u->Handle(), &r);
        LPARAM at = MAKELPARAM(r.right / 2, up ? r.bottom / 4 : r.bottom * 3 / 4);
        SendMessageA(u->Handle(), WM_LBUTTONDOWN, MK_LBUTTON, at);
        SendMessageA(u->Handle(), WM_LBUTTONUP, 0, at);
    }
    // Selects the whole text and types over it, one WM_CHAR per character.
    static void TypeOver(TEdit* e, const std::string& text)
    {
        SendMessageA(e->Handle(), EM_SETSEL, 0, -1);
        for (char ch : text)
            SendMessageA(e->Handle(), WM_CHAR, static_cast<unsigned char>(ch), 1);
    }
    // The menu item's state through the form's test hook (bits: 1 exists,
    // 2 enabled, 4 checked).
    unsigned MenuState(TMenuItem* item)
    {
        return static_cast<unsigned>(
            SendMessageA(form->Handle(), RegisterWindowMessageA("Vcl.MenuItemState"), item->Command(), 0));
    }
    bool MenuEnabled(TMenuItem* item) { return (MenuState(item) & 2) != 0; }
    std::string Status(int i) { return form->StatusBar1->Panels(i)->Text(); }

    // Panel p's number label moved to n with the up/down's arrows, then bound.
    void Bind(int p, int station)
    {
        const TForm1::Panel& panel = form->Panels(p);
        while (panel.upDown->Position() < station)
            ClickArrow(panel.upDown, true);
        while (panel.upDown->Position() > station)
            ClickArrow(panel.upDown, false);
        Click(panel.setStation);
    }

    // Open port on COM2 (the simulator) and Run.
    void OpenAndRun()
    {
        Command(form->Init1);
        ASSERT_TRUE(form->Engine().S.PortOpen.load()) << "COM2 did not open: " << LastBoxText();
        Command(form->Run1);
        ASSERT_TRUE(form->Engine().S.BusRunning.load());
    }

    std::string LastBoxText() const { return dialogs.boxes.empty() ? "(no box)" : dialogs.boxes.back().text; }

    RecordingDialogs dialogs;
    RunningClock clock;
    TForm1* form = nullptr;
};

// The simulator's "state N" line.
inline std::string SimState(int station)
{
    std::vector<std::string> lines = simctl::Command("state " + std::to_string(station));
    return lines.empty() ? std::string() : lines[0];
}
