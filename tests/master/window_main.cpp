// The main window's in-process tests: the application as Tarnock.exe sets it
// up, without the automation server.
#include <gtest/gtest.h>

#include "forms/Forms.h"
#include "window/SelStat.h"

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    Application->Initialize();
    Application->SetTitle("VORLAN Master");
    // The dialog lives for the whole run, as in the program (not as the main
    // form: every test makes its own main window).
    SelStatFrm = new TSelStatFrm(Application);
    return RUN_ALL_TESTS();
}
