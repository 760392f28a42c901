// The four station panels: output value labels, the line edits' key filter,
// the input display, what each panel publishes for the poll thread.
#include "window_support.h"

namespace {

using Panels = MainWindow;

// Check box names of bit 0 and bit 2 and the output value label, per panel:
// the table's odd numbering, seen from the outside.
struct PanelNames {
    int panel;
    const char *bit0, *bit2, *output, *station;
};
const PanelNames kPanels[] = {
    {1, "CheckBox9", "CheckBox11", "Label38", "Label3"},
    {2, "CheckBox17", "CheckBox19", "Label55", "Label52"},
    {3, "CheckBox25", "CheckBox27", "Label69", "Label70"},
    {4, "CheckBox1", "CheckBox3", "Label19", "Label20"},
};

TEST_F(Panels, OutputValueLabelFollowsTheCheckBoxesAndIsPublished)
{
    for (const PanelNames& n : kPanels) {
        SCOPED_TRACE("panel " + std::to_string(n.panel));
        auto* bit0 = dynamic_cast<TCheckBox*>(form->FindComponent(n.bit0));
        auto* bit2 = dynamic_cast<TCheckBox*>(form->FindComponent(n.bit2));
        auto* output = dynamic_cast<TLabel*>(form->FindComponent(n.output));
        ASSERT_TRUE(bit0 && bit2 && output);
        struct Step {
            TCheckBox* box;
            const char* value;
        } steps[] = {{bit0, "1"}, {bit2, "5"}, {bit0, "4"}, {bit2, "0"}};
        for (const Step& s : steps) {
            Click(s.box);
            EXPECT_EQ(output->Caption(), s.value);
            EXPECT_EQ(form->Engine().ReadPanel(n.panel).outputLabel, s.value);
        }
        // No other panel moved.
        for (const PanelNames& other : kPanels)
            EXPECT_EQ(form->Engine().ReadPanel(other.panel).outputLabel, "0");
    }
}

TEST_F(Panels, AllEightBitsAddUpTo255AndUncheckingInCodeClearsThem)
{
    const TForm1::Panel& p = form->Panels(3);
    for (TCheckBox* box : p.outputs)
        Click(box);
    EXPECT_EQ(p.output->Caption(), "255");
    // As the stop broadcast does: only a checked box runs its handler.
    for (int bit = 0; bit < 8; ++bit)
        form->UncheckOutput(3, bit);
    EXPECT_EQ(p.output->Caption(), "0");
    form->UncheckOutput(3, 0);
    EXPECT_EQ(p.output->Caption(), "0");
}

TEST_F(Panels, LineEditsReplaceControlKeysByZeroAndPassTheRest)
{
    const struct {
        WORD key, after;
    } keys[] = {{8, 0}, {13, 0}, {27, 0}, {9, 0}, {31, 0}, {32, 32}, {'A', 'A'}, {VK_DELETE, VK_DELETE}};
    for (int e = 2; e <= 9; ++e) {
        auto* edit = dynamic_cast<TEdit*>(form->FindComponent("Edit" + std::to_string(e)));
        ASSERT_TRUE(edit && edit->OnKeyDown);
        for (const auto& k : keys) {
            WORD key = k.key;
            edit->OnKeyDown(edit, key, 0);
            EXPECT_EQ(key, k.after) << edit->Name() << " key " << k.key;
        }
    }
}

// A key as the keyboard gives it: down and up into the window thread's input,
// then the message loop, whose TranslateMessage makes the character.
bool PressKey(TEdit* edit, WORD vk)
{
    SetForegroundWindow(GetAncestor(edit->Handle(), GA_ROOT));
    SetFocus(edit->Handle());
    if (GetFocus() != edit->Handle())
        return false;
    INPUT keys[2] = {};
    for (INPUT& k : keys) {
        k.type = INPUT_KEYBOARD;
        k.ki.wVk = vk;
        k.ki.wScan = static_cast<WORD>(MapVirtualKeyA(vk, MAPVK_VK_TO_VSC));
    }
    keys[1].ki.dwFlags = KEYEVENTF_KEYUP;
    if (SendInput(2, keys, sizeof(INPUT)) != 2)
        return false;
    // The keys wait in the thread's queue until the loop has taken them.
    return PumpUntil([] { return (HIWORD(GetQueueStatus(QS_KEY)) & QS_KEY) == 0; });
}

// The filter zeroes the key-down code only: the character still reaches the
// edit, so Backspace deletes and Enter and Escape add nothing.
TEST_F(Panels, KeysTypedIntoTheLineEdits)
{
    const struct {
        WORD vk;
        const char* after;
    } keys[] = {{VK_BACK, "Line 1"}, {VK_RETURN, "Line 1"}, {VK_ESCAPE, "Line 1"}, {'X', "Line 1x"},
                {VK_SPACE, "Line 1x "}, {VK_BACK, "Line 1x"}, {VK_BACK, "Line 1"}, {VK_BACK, "Line "}};
    for (int p = 1; p <= 4; ++p) {
        for (TEdit* edit : {form->Panels(p).line1, form->Panels(p).line2}) {
            edit->SetText("Line 1:");
            SendMessageA(edit->Handle(), EM_SETSEL, 7, 7);
            for (const auto& k : keys) {
                ASSERT_TRUE(PressKey(edit, k.vk)) << edit->Name() << ": no keyboard input here";
                EXPECT_EQ(edit->Text(), k.after) << edit->Name() << " after key " << k.vk;
            }
            const PanelValues v = form->Engine().ReadPanel(p);
            EXPECT_EQ(edit == form->Panels(p).line1 ? v.line1 : v.line2, "Line ") << edit->Name();
        }
    }
}

TEST_F(Panels, LineEditsTakeAtMost20Characters)
{
    TypeOver(form->Edit6, "123456789012345678901234");
    EXPECT_EQ(form->Edit6->Text(), "12345678901234567890");
    EXPECT_EQ(form->Engine().ReadPanel(2).line1, "12345678901234567890");
    EXPECT_EQ(form->Engine().ReadPanel(2).line2, "Line 2:");
}

TEST_F(Panels, InputDisplayOfA5OnPanel3)
{
    form->Engine().PanelInputDisplay(3, 0xA5);
    const char* expected[] = {"I0=1", "I1=0", "I2=1", "I3=0", "I4=0", "I5=1", "I6=0", "I7=1"};
    for (int bit = 0; bit < 8; ++bit) {
        auto* label = dynamic_cast<TLabel*>(form->FindComponent("Label" + std::to_string(60 + bit)));
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(WindowText(label->Handle()), expected[bit]) << "bit " << bit;
    }
    // The other panels keep their labels.
    EXPECT_EQ(form->Label30->Caption(), "I0=");
    EXPECT_EQ(form->Label10->Caption(), "I0=");
    EXPECT_EQ(form->Label44->Caption(), "I0=");
}

TEST_F(Panels, UpDownsStopAt0And63AndTheNumberLabelFollows)
{
    const TForm1::Panel& p = form->Panels(4);  // UpDown1, Label21
    ClickArrow(p.upDown, false);
    EXPECT_EQ(p.upDown->Position(), 0);
    EXPECT_EQ(p.number->Caption(), "0");
    for (int i = 0; i < 70; ++i)
        ClickArrow(p.upDown, true);
    EXPECT_EQ(p.upDown->Position(), 63);
    EXPECT_EQ(form->Label21->Caption(), "63");
    EXPECT_EQ(form->Panels(1).number->Caption(), "0");
}

}  // namespace
