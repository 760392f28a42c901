#pragma once
// Binds the portable hand-off to the application's window thread: a worker's
// Synchronize wakes the window thread through a posted message, which runs the
// queued work from any message loop (the main loop, ShowModal, message boxes).
#include "thread/HandOff.h"

// Window thread, after Application->Initialize(). The hand-off must stay
// alive until UnbindHandOff.
void BindHandOff(vorlan::thread::HandOff& h);
void UnbindHandOff(vorlan::thread::HandOff& h);
