// Window pictures of the tests go to <build>/screenshots/, beside the test programs' folder.
#pragma once
#include <QCoreApplication>
#include <QDir>
#include <QString>
#include <QWidget>
#include <gtest/gtest.h>

#include "tests/support/names.h"

namespace test_support {

// The folder, made when missing.
inline QString ScreenshotFolder()
{
    const QString folder = QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../screenshots"));
    QDir().mkpath(folder);
    return folder;
}

// Saves the widget's grab() as `name` there; the path of the picture.
inline QString SaveScreenshot(QWidget &widget, const QString &name)
{
    const QString path = ScreenshotFolder() + QLatin1Char('/') + name;
    EXPECT_TRUE(widget.grab().save(path)) << path.toStdString();
    return path;
}

} // namespace test_support
