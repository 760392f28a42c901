#include "platform/vcl/Dialogs.h"

void ShowMessage(const std::string& text)
{
    Application->MessageBox(text, Application->Title(), MB_OK);
}

int MessageDlg(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons)
{
    unsigned flags = 0;
    switch (type) {
    case mtWarning:
        flags |= MB_ICONWARNING;
        break;
    case mtError:
        flags |= MB_ICONERROR;
        break;
    case mtInformation:
        flags |= MB_ICONINFORMATION;
        break;
    case mtConfirmation:
        flags |= MB_ICONQUESTION;
        break;
    case mtCustom:
        break;
    }
    switch (buttons) {
    case mbOK:
        flags |= MB_OK;
        break;
    case mbOKCancel:
        flags |= MB_OKCANCEL;
        break;
    case mbYesNo:
        flags |= MB_YESNO;
        break;
    case mbYesNoCancel:
        flags |= MB_YESNOCANCEL;
        break;
    }
    return Application->MessageBox(text, Application->Title(), flags);
}
