// Answers the modal dialogs a window test opens: exec() does not return until the dialog
// closes, so the test hands over its steps before it starts the command.
#pragma once
#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <gtest/gtest.h>

#include "tests/support/names.h"

namespace test_support {

// Runs `step` once the next modal dialog is open (a window may let events run before it
// opens one); `step` closes it, so the caller's exec() returns.
inline void onNextModal(const std::function<void(QWidget *)> &step, int triesLeft = 200)
{
    QTimer::singleShot(10, [step, triesLeft]() {
        QWidget *dialog = QApplication::activeModalWidget();
        if (!dialog && triesLeft > 0) {
            onNextModal(step, triesLeft - 1);
            return;
        }
        ASSERT_NE(dialog, nullptr);
        step(dialog);
    });
}

} // namespace test_support
