// Shared pieces of the configuration dialogs' tests: the settings fixture of the tables'
// tests and pictures of the dialogs.
#pragma once
#include "screenshots.h"
#include "station/config/config_fixture.h"

#include <QCoreApplication>
#include <QWidget>

using namespace test_support;

namespace config_test {

// Pictures of the dialogs go to <build>/screenshots/.
inline void savePicture(QWidget &widget, const QString &name)
{
    widget.show();
    QCoreApplication::processEvents();
    SaveScreenshot(widget, name);
}

}  // namespace config_test
