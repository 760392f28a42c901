#pragma once
// The station selection dialog of server mode: 64 check boxes "St0".."St63"
// and OK. One instance lives for the whole run, so its marks stay between
// showings; OK writes the poll mask from them.
#include <atomic>
#include <cstdint>

#include "platform/vcl/Forms.h"
#include "platform/vcl/StdCtrls.h"

class TSelStatFrm : public TForm {
public:
    explicit TSelStatFrm(TComponent* owner);

    // Published: check box n + 1 stands for station n.
    TCheckBox* CheckBox1 = nullptr;
    TCheckBox* CheckBox2 = nullptr;
    TCheckBox* CheckBox3 = nullptr;
    TCheckBox* CheckBox4 = nullptr;
    TCheckBox* CheckBox5 = nullptr;
    TCheckBox* CheckBox6 = nullptr;
    TCheckBox* CheckBox7 = nullptr;
    TCheckBox* CheckBox8 = nullptr;
    TCheckBox* CheckBox9 = nullptr;
    TCheckBox* CheckBox10 = nullptr;
    TCheckBox* CheckBox11 = nullptr;
    TCheckBox* CheckBox12 = nullptr;
    TCheckBox* CheckBox13 = nullptr;
    TCheckBox* CheckBox14 = nullptr;
    TCheckBox* CheckBox15 = nullptr;
    TCheckBox* CheckBox16 = nullptr;
    TCheckBox* CheckBox17 = nullptr;
    TCheckBox* CheckBox18 = nullptr;
    TCheckBox* CheckBox19 = nullptr;
    TCheckBox* CheckBox20 = nullptr;
    TCheckBox* CheckBox21 = nullptr;
    TCheckBox* CheckBox22 = nullptr;
    TCheckBox* CheckBox23 = nullptr;
    TCheckBox* CheckBox24 = nullptr;
    TCheckBox* CheckBox25 = nullptr;
    TCheckBox* CheckBox26 = nullptr;
    TCheckBox* CheckBox27 = nullptr;
    TCheckBox* CheckBox28 = nullptr;
    TCheckBox* CheckBox29 = nullptr;
    TCheckBox* CheckBox30 = nullptr;
    TCheckBox* CheckBox31 = nullptr;
    TCheckBox* CheckBox32 = nullptr;
    TCheckBox* CheckBox33 = nullptr;
    TCheckBox* CheckBox34 = nullptr;
    TCheckBox* CheckBox35 = nullptr;
    TCheckBox* CheckBox36 = nullptr;
    TCheckBox* CheckBox37 = nullptr;
    TCheckBox* CheckBox38 = nullptr;
    TCheckBox* CheckBox39 = nullptr;
    TCheckBox* CheckBox40 = nullptr;
    TCheckBox* CheckBox41 = nullptr;
    TCheckBox* CheckBox42 = nullptr;
    TCheckBox* CheckBox43 = nullptr;
    TCheckBox* CheckBox44 = nullptr;
    TCheckBox* CheckBox45 = nullptr;
    TCheckBox* CheckBox46 = nullptr;
    TCheckBox* CheckBox47 = nullptr;
    TCheckBox* CheckBox48 = nullptr;
    TCheckBox* CheckBox49 = nullptr;
    TCheckBox* CheckBox50 = nullptr;
    TCheckBox* CheckBox51 = nullptr;
    TCheckBox* CheckBox52 = nullptr;
    TCheckBox* CheckBox53 = nullptr;
    TCheckBox* CheckBox54 = nullptr;
    TCheckBox* CheckBox55 = nullptr;
    TCheckBox* CheckBox56 = nullptr;
    TCheckBox* CheckBox57 = nullptr;
    TCheckBox* CheckBox58 = nullptr;
    TCheckBox* CheckBox59 = nullptr;
    TCheckBox* CheckBox60 = nullptr;
    TCheckBox* CheckBox61 = nullptr;
    TCheckBox* CheckBox62 = nullptr;
    TCheckBox* CheckBox63 = nullptr;
    TCheckBox* CheckBox64 = nullptr;
    TButton* Button1 = nullptr;

    // OK: the new mask from the boxes, stored whole into *PollMask, then Close.
    void Button1Click(TObject* Sender);

    // The bus state's poll mask; set by the creator before the first showing.
    // The poll thread reads it once per cycle, so it is only ever stored whole.
    std::atomic<std::uint64_t>* PollMask = nullptr;
};

extern TSelStatFrm* SelStatFrm;
