#include "window/SelStat.h"

#include <optional>
#include <vector>

#include "engine/BusState.h"
#include "engine/Selection.h"

using namespace vorlan::engine;

TSelStatFrm* SelStatFrm = nullptr;

TSelStatFrm::TSelStatFrm(TComponent* owner) : TForm(owner)
{
    TSELSTATFRM_PUBLISHED(VCL_PUBLISH, VCL_BIND)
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
