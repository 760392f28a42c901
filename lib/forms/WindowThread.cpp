#include "forms/WindowThread.h"

#include <set>
#include <thread>

#include "forms/Forms.h"

namespace {
constexpr UINT WM_VCL_HANDOFF = WM_APP + 0x102;
// Window thread only: hand-offs whose messages may still be run. A message
// that arrives after UnbindHandOff finds its hand-off gone from here.
std::set<vorlan::thread::HandOff*> bound;
}  // namespace

void BindHandOff(vorlan::thread::HandOff& h)
{
    HWND wnd = Application->SyncWindow();
    if (!wnd)
        throw Exception("BindHandOff needs Application->Initialize() first");
    bound.insert(&h);
    h.SetWindowThread(std::this_thread::get_id());
    vorlan::thread::HandOff* hp = &h;
    h.SetNotifier([wnd, hp] { PostMessageA(wnd, WM_VCL_HANDOFF, 0, reinterpret_cast<LPARAM>(hp)); });
}

void UnbindHandOff(vorlan::thread::HandOff& h)
{
    h.SetNotifier(nullptr);
    bound.erase(&h);
}

bool VclSyncMessage(UINT msg, WPARAM, LPARAM l)
{
    if (msg != WM_VCL_HANDOFF)
        return false;
    auto* h = reinterpret_cast<vorlan::thread::HandOff*>(l);
    if (bound.count(h))
        h->RunPending();
    return true;
}
