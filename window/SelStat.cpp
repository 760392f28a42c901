#include "window/SelStat.h"

#include <optional>
#include <vector>

#include "bus/BusState.h"
#include "bus/Selection.h"

TSelStatFrm* SelStatFrm = nullptr;

TSelStatFrm::TSelStatFrm(TComponent* owner) : TForm(owner)
{
    VCL_FIELD(CheckBox1);
    VCL_FIELD(CheckBox2);
    VCL_FIELD(CheckBox3);
    VCL_FIELD(CheckBox4);
    VCL_FIELD(CheckBox5);
    VCL_FIELD(CheckBox6);
    VCL_FIELD(CheckBox7);
    VCL_FIELD(CheckBox8);
    VCL_FIELD(CheckBox9);
    VCL_FIELD(CheckBox10);
    VCL_FIELD(CheckBox11);
    VCL_FIELD(CheckBox12);
    VCL_FIELD(CheckBox13);
    VCL_FIELD(CheckBox14);
    VCL_FIELD(CheckBox15);
    VCL_FIELD(CheckBox16);
    VCL_FIELD(CheckBox17);
    VCL_FIELD(CheckBox18);
    VCL_FIELD(CheckBox19);
    VCL_FIELD(CheckBox20);
    VCL_FIELD(CheckBox21);
    VCL_FIELD(CheckBox22);
    VCL_FIELD(CheckBox23);
    VCL_FIELD(CheckBox24);
    VCL_FIELD(CheckBox25);
    VCL_FIELD(CheckBox26);
    VCL_FIELD(CheckBox27);
    VCL_FIELD(CheckBox28);
    VCL_FIELD(CheckBox29);
    VCL_FIELD(CheckBox30);
    VCL_FIELD(CheckBox31);
    VCL_FIELD(CheckBox32);
    VCL_FIELD(CheckBox33);
    VCL_FIELD(CheckBox34);
    VCL_FIELD(CheckBox35);
    VCL_FIELD(CheckBox36);
    VCL_FIELD(CheckBox37);
    VCL_FIELD(CheckBox38);
    VCL_FIELD(CheckBox39);
    VCL_FIELD(CheckBox40);
    VCL_FIELD(CheckBox41);
    VCL_FIELD(CheckBox42);
    VCL_FIELD(CheckBox43);
    VCL_FIELD(CheckBox44);
    VCL_FIELD(CheckBox45);
    VCL_FIELD(CheckBox46);
    VCL_FIELD(CheckBox47);
    VCL_FIELD(CheckBox48);
    VCL_FIELD(CheckBox49);
    VCL_FIELD(CheckBox50);
    VCL_FIELD(CheckBox51);
    VCL_FIELD(CheckBox52);
    VCL_FIELD(CheckBox53);
    VCL_FIELD(CheckBox54);
    VCL_FIELD(CheckBox55);
    VCL_FIELD(CheckBox56);
    VCL_FIELD(CheckBox57);
    VCL_FIELD(CheckBox58);
    VCL_FIELD(CheckBox59);
    VCL_FIELD(CheckBox60);
    VCL_FIELD(CheckBox61);
    VCL_FIELD(CheckBox62);
    VCL_FIELD(CheckBox63);
    VCL_FIELD(CheckBox64);
    VCL_FIELD(Button1);
    VCL_HANDLER(TSelStatFrm, Button1Click);
    InitForm("TSELSTATFRM");
}

void TSelStatFrm::Button1Click(TObject*)
{
    std::vector<std::optional<bool>> boxes;
    for (int n = 0; n < kStationCount; ++n) {
        auto* box = n < ControlCount() ? dynamic_cast<TCheckBox*>(Controls(n)) : nullptr;
        boxes.push_back(box ? std::optional<bool>(box->Checked()) : std::nullopt);
    }
    // Only this handler writes the mask, so reading the old value first is
    // safe; the poll thread must never see half of the new selection.
    if (PollMask)
        PollMask->store(selection::PollMaskFromBoxes(PollMask->load(), boxes));
    Close();
}
