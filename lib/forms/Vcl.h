#pragma once
// The whole form layer.
#include "forms/Classes.h"
#include "forms/ComCtrls.h"
#include "forms/Controls.h"
#include "forms/Dialogs.h"
#include "forms/ExtCtrls.h"
#include "forms/Forms.h"
#include "forms/Menus.h"
#include "forms/StdCtrls.h"
#include "forms/WindowThread.h"
