// A later start of a program brings the running copy's window to the front, through the
// channel of the single-instance lock, and hands it the file it was given.
#pragma once
#include <functional>

#include "common/widgets/names.h"

class QString;
class QWidget;
namespace common { class SingleInstance; }

namespace common_widgets {

// Shows the window in front: out of the minimised state, raised and active.
void BringToFront(QWidget *window);
// Brings the window to the front whenever a later start asks on the instance's channel,
// and calls openFile (when given) with each file a later start hands over. The watch ends
// with the window; the instance must outlive it.
void BringToFrontOnRequest(SingleInstance &instance, QWidget *window,
                           const std::function<void(const QString &)> &openFile = {});

} // namespace common_widgets
