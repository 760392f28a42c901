// The station selection dialog: OK writes the poll mask from the boxes, the
// marks stay between showings, unchecking clears a station.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <string>

#include "forms/Forms.h"
#include "window/SelStat.h"

namespace {

std::uint64_t Bit(int n) { return std::uint64_t{1} << n; }

// Stands in for the main window, which is created before the dialog.
class TOwnerForm : public TForm {
public:
    explicit TOwnerForm(TComponent* owner) : TForm(owner)
    {
        InitFormFromText(R"(TOwnerForm OwnerForm { Caption = "owner" Width = 200 Height = 100 Visible = true })");
    }
};
TOwnerForm* OwnerForm = nullptr;

std::atomic<std::uint64_t> g_pollMask{0};

TCheckBox* Box(int station) { return dynamic_cast<TCheckBox*>(SelStatFrm->Controls(station)); }

// As a user's click, through the control's own window.
void Click(TControl* c) { SendMessageA(c->Handle(), BM_CLICK, 0, 0); }

class SelectionDialog : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        Application->CreateForm(OwnerForm);
        Application->CreateForm(SelStatFrm);
        SelStatFrm->PollMask = &g_pollMask;
    }
};

TEST_F(SelectionDialog, CreatedHiddenAsDescribed)
{
    HWND h = SelStatFrm->Handle();
    EXPECT_FALSE(IsWindowVisible(h));
    EXPECT_EQ(SelStatFrm->Name(), "SelStatFrm");
    EXPECT_EQ(SelStatFrm->Font().Name, "MS Sans Serif");
    EXPECT_EQ(SelStatFrm->Font().Height, -11);
    EXPECT_EQ(SelStatFrm->ControlCount(), 65);
    // Each published field is the child control of its station.
    TCheckBox* fields[] = {SelStatFrm->CheckBox1, SelStatFrm->CheckBox32, SelStatFrm->CheckBox33,
                           SelStatFrm->CheckBox64};
    const int stations[] = {0, 31, 32, 63};
    for (int i = 0; i < 4; ++i) {
        ASSERT_NE(fields[i], nullptr);
        EXPECT_EQ(fields[i], Box(stations[i]));
        EXPECT_EQ(fields[i]->Caption(), "St" + std::to_string(stations[i]));
    }
    EXPECT_EQ(SelStatFrm->Controls(64), SelStatFrm->Button1);
    EXPECT_EQ(SelStatFrm->Button1->Caption(), "OK");

    // Centred on the screen when shown.
    RECT r = {};
    Application->Post([&r] {
        GetWindowRect(SelStatFrm->Handle(), &r);
        Click(SelStatFrm->Button1);
    });
    g_pollMask = 0;
    SelStatFrm->ShowModal();
    EXPECT_NEAR(r.left, (GetSystemMetrics(SM_CXSCREEN) - (r.right - r.left)) / 2, 1);
    EXPECT_NEAR(r.top, (GetSystemMetrics(SM_CYSCREEN) - (r.bottom - r.top)) / 2, 1);
}

TEST_F(SelectionDialog, OkStoresExactlyTheCheckedStationsAndMarksStay)
{
    for (int n = 0; n < 64; ++n)
        Box(n)->SetChecked(false);
    g_pollMask = Bit(5) | Bit(40);  // whatever it held before

    // First showing: the user checks four stations and presses OK.
    bool visibleWhileModal = false, ownerEnabledWhileModal = true;
    Application->Post([&] {
        visibleWhileModal = IsWindowVisible(SelStatFrm->Handle());
        ownerEnabledWhileModal = IsWindowEnabled(OwnerForm->Handle());
        for (int n : {0, 31, 32, 63})
            Click(Box(n));
        Click(SelStatFrm->Button1);
    });
    SelStatFrm->ShowModal();
    EXPECT_TRUE(visibleWhileModal);
    EXPECT_FALSE(ownerEnabledWhileModal);
    EXPECT_FALSE(IsWindowVisible(SelStatFrm->Handle())) << "OK closes the dialog";
    EXPECT_EQ(g_pollMask.load(), Bit(0) | Bit(31) | Bit(32) | Bit(63));

    // Second showing: the marks are still there; OK without changes keeps the mask.
    std::uint64_t checkedOnShow = 0;
    Application->Post([&] {
        for (int n = 0; n < 64; ++n)
            if (Box(n)->Checked() && SendMessageA(Box(n)->Handle(), BM_GETCHECK, 0, 0) == BST_CHECKED)
                checkedOnShow |= Bit(n);
        Click(SelStatFrm->Button1);
    });
    SelStatFrm->ShowModal();
    EXPECT_EQ(checkedOnShow, Bit(0) | Bit(31) | Bit(32) | Bit(63));
    EXPECT_EQ(g_pollMask.load(), Bit(0) | Bit(31) | Bit(32) | Bit(63));

    // Third showing: unchecking St31 clears its bit, nothing else moves.
    Application->Post([] {
        Click(Box(31));
        Click(SelStatFrm->Button1);
    });
    SelStatFrm->ShowModal();
    EXPECT_EQ(g_pollMask.load(), Bit(0) | Bit(32) | Bit(63));
}

TEST_F(SelectionDialog, OkWithNoBoxCheckedSelectsNoStation)
{
    for (int n = 0; n < 64; ++n)
        Box(n)->SetChecked(false);
    g_pollMask = ~std::uint64_t{0};
    SelStatFrm->Button1Click(SelStatFrm->Button1);
    EXPECT_EQ(g_pollMask.load(), 0u);
}

}  // namespace

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    Application->Initialize();
    return RUN_ALL_TESTS();
}
