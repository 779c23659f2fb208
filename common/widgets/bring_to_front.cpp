/*
 * Raises a window on demand. A socket notifier on the single-instance channel raises it again, and
 * passes on any handed-over files, whenever a later start writes a request.
 */
#include "common/widgets/bring_to_front.h"
#include "common/single_instance.h"

#include <QSocketNotifier>
#include <QString>
#include <QStringList>
#include <QWidget>

#include "common/widgets/names.h"

namespace common_widgets {

void BringToFront(QWidget *window)
{
    // Clearing only the minimised bit keeps a maximised or full-screen state.
    window->setWindowState((window->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    window->show();
    window->raise();
    window->activateWindow();
}

void BringToFrontOnRequest(SingleInstance &instance, QWidget *window,
                           const std::function<void(const QString &)> &openFile)
{
    if (instance.channel() < 0)
        return;
    auto *watch = new QSocketNotifier(instance.channel(), QSocketNotifier::Read, window);
    QObject::connect(watch, &QSocketNotifier::activated, window, [&instance, window, openFile]() {
        QStringList files;
        // False when nothing was read: the window is not raised.
        if (!instance.takeRequests(files))
            return;
        BringToFront(window);
        if (!openFile)
            return;
        for (const QString &file : files)
            openFile(file);
    });
}

} // namespace common_widgets
