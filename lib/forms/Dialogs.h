#pragma once
// Message dialogs: one OK button (or the buttons asked), the application
// title as caption. They go through the dialog service of Forms.h; the real
// one (MessageBoxA, widened for a long caption) is in Dialogs.cpp.
#include <string>

#include "forms/Forms.h"

enum TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };
enum TMsgDlgButtons { mbOK, mbOKCancel, mbYesNo, mbYesNoCancel };

void ShowMessage(const std::string& text);
// Returns mrOk, mrCancel, mrYes or mrNo.
int MessageDlg(const std::string& text, TMsgDlgType type = mtCustom, TMsgDlgButtons buttons = mbOK);
