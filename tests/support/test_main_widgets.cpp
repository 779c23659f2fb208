// The main of the window tests: headless Qt, one QApplication for the whole run, and the
// Qt message boxes as the default where a test scripts no answers.
#include "common/widgets/qt_ui_services.h"
#include "headless_test_environment.h"

#include <QApplication>
#include <gtest/gtest.h>

using namespace test_support;

int main(int argc, char **argv)
{
    PrepareHeadlessTestEnvironment();
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    InstallQtUi();
    return RUN_ALL_TESTS();
}
