// The main of the tests of the plain classes: headless Qt without widgets, one
// QGuiApplication for the whole run.
#include "headless_test_environment.h"

#include <QGuiApplication>
#include <gtest/gtest.h>

using namespace test_support;

int main(int argc, char **argv)
{
    PrepareHeadlessTestEnvironment();
    ::testing::InitGoogleTest(&argc, argv);
    QGuiApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
