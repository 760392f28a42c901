#pragma once
// The station selection dialog of server mode: 64 check boxes "St0".."St63"
// and OK. One instance lives for the whole run, so its marks stay between
// showings; OK writes the poll mask from them.
#include <atomic>
#include <cstdint>

#include "forms/Forms.h"
#include "forms/StdCtrls.h"

// The dialog's components and handler, each named once: check box n + 1
// stands for station n. The names are fixed: the form description and
// scripts that drive the dialog by component name use them.
// clang-format off
#define TSELSTATFRM_PUBLISHED(FIELD, HANDLER)                    \
    FIELD(TCheckBox, CheckBox1)                                  \
    FIELD(TCheckBox, CheckBox2)                                  \
    FIELD(TCheckBox, CheckBox3)                                  \
    FIELD(TCheckBox, CheckBox4)                                  \
    FIELD(TCheckBox, CheckBox5)                                  \
    FIELD(TCheckBox, CheckBox6)                                  \
    FIELD(TCheckBox, CheckBox7)                                  \
    FIELD(TCheckBox, CheckBox8)                                  \
    FIELD(TCheckBox, CheckBox9)                                  \
    FIELD(TCheckBox, CheckBox10)                                 \
    FIELD(TCheckBox, CheckBox11)                                 \
    FIELD(TCheckBox, CheckBox12)                                 \
    FIELD(TCheckBox, CheckBox13)                                 \
    FIELD(TCheckBox, CheckBox14)                                 \
    FIELD(TCheckBox, CheckBox15)                                 \
    FIELD(TCheckBox, CheckBox16)                                 \
    FIELD(TCheckBox, CheckBox17)                                 \
    FIELD(TCheckBox, CheckBox18)                                 \
    FIELD(TCheckBox, CheckBox19)                                 \
    FIELD(TCheckBox, CheckBox20)                                 \
    FIELD(TCheckBox, CheckBox21)                                 \
    FIELD(TCheckBox, CheckBox22)                                 \
    FIELD(TCheckBox, CheckBox23)                                 \
    FIELD(TCheckBox, CheckBox24)                                 \
    FIELD(TCheckBox, CheckBox25)                                 \
    FIELD(TCheckBox, CheckBox26)                                 \
    FIELD(TCheckBox, CheckBox27)                                 \
    FIELD(TCheckBox, CheckBox28)                                 \
    FIELD(TCheckBox, CheckBox29)                                 \
    FIELD(TCheckBox, CheckBox30)                                 \
    FIELD(TCheckBox, CheckBox31)                                 \
    FIELD(TCheckBox, CheckBox32)                                 \
    FIELD(TCheckBox, CheckBox33)                                 \
    FIELD(TCheckBox, CheckBox34)                                 \
    FIELD(TCheckBox, CheckBox35)                                 \
    FIELD(TCheckBox, CheckBox36)                                 \
    FIELD(TCheckBox, CheckBox37)                                 \
    FIELD(TCheckBox, CheckBox38)                                 \
    FIELD(TCheckBox, CheckBox39)                                 \
    FIELD(TCheckBox, CheckBox40)                                 \
    FIELD(TCheckBox, CheckBox41)                                 \
    FIELD(TCheckBox, CheckBox42)                                 \
    FIELD(TCheckBox, CheckBox43)                                 \
    FIELD(TCheckBox, CheckBox44)                                 \
    FIELD(TCheckBox, CheckBox45)                                 \
    FIELD(TCheckBox, CheckBox46)                                 \
    FIELD(TCheckBox, CheckBox47)                                 \
    FIELD(TCheckBox, CheckBox48)                                 \
    FIELD(TCheckBox, CheckBox49)                                 \
    FIELD(TCheckBox, CheckBox50)                                 \
    FIELD(TCheckBox, CheckBox51)                                 \
    FIELD(TCheckBox, CheckBox52)                                 \
    FIELD(TCheckBox, CheckBox53)                                 \
    FIELD(TCheckBox, CheckBox54)                                 \
    FIELD(TCheckBox, CheckBox55)                                 \
    FIELD(TCheckBox, CheckBox56)                                 \
    FIELD(TCheckBox, CheckBox57)                                 \
    FIELD(TCheckBox, CheckBox58)                                 \
    FIELD(TCheckBox, CheckBox59)                                 \
    FIELD(TCheckBox, CheckBox60)                                 \
    FIELD(TCheckBox, CheckBox61)                                 \
    FIELD(TCheckBox, CheckBox62)                                 \
    FIELD(TCheckBox, CheckBox63)                                 \
    FIELD(TCheckBox, CheckBox64)                                 \
    FIELD(TButton, Button1) HANDLER(TNotifyMethod, Button1Click)
// clang-format on

class TSelStatFrm : public TForm {
public:
    explicit TSelStatFrm(TComponent* owner);

    // Button1Click is OK: the new mask from the boxes, stored whole into
    // *PollMask, then Close.
    TSELSTATFRM_PUBLISHED(VCL_DECLARE_FIELD, VCL_DECLARE_HANDLER)

    // The bus state's poll mask; set by the creator before the first showing.
    // The poll thread reads it once per cycle, so it is only ever stored whole.
    std::atomic<std::uint64_t>* PollMask = nullptr;
};

extern TSelStatFrm* SelStatFrm;
