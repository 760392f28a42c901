#include <gtest/gtest.h>

#include "forms/Forms.h"

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    Application->Initialize();
    Application->SetTitle("Test Title");
    return RUN_ALL_TESTS();
}
