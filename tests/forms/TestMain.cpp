// Test main for widget tests: one application object for the whole run.
#include <gtest/gtest.h>

#include <QtGlobal>

#include "Forms.h"

int main(int argc, char** argv)
{
    // Also when the tests are only listed, at build time.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    testing::InitGoogleTest(&argc, argv);
    TApplication app(argc, argv);
    Application->Initialize();
    return RUN_ALL_TESTS();
}
