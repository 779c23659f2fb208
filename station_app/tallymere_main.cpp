// Tallymere, the readout station: one running copy per user, one main window.
#include "common/format_settings.h"
#include "common/single_instance.h"
#include "common/widgets/qt_ui_services.h"
#include "station_app/main_window.h"

#include <QApplication>
#include <QMessageBox>
#include <QtDebug>
#include <exception>

int main(int argc, char **argv)
{
    // A second start ends here, before anything is shown: the running copy owns the
    // serial ports and the record files.
    SingleInstance instance;
    if (!instance.tryAcquire(QStringLiteral("Tallymere2018.0")))
        return 0;

    QApplication app(argc, argv);
    InstallQtUi();
    QApplication::setApplicationName(QStringLiteral("Tallymere"));
    // The window closes only through the exit command; the tray icon and a hidden alarm
    // window must not keep the program alive after it.
    app.setQuitOnLastWindowClosed(false);
    InitFormatSettingsFromLocale();

    try {
        TMainF window;
        SetUiParent(&window);
        QObject::connect(&window, &TMainF::programEnds, &app, &QCoreApplication::quit,
                         Qt::QueuedConnection);
        window.show();
        app.exec();
        SetUiParent(nullptr);
    } catch (const std::exception &e) {
        qCritical() << "Tallymere:" << e.what();
        QMessageBox::critical(nullptr, QStringLiteral("Tallymere"), QString::fromLocal8Bit(e.what()));
    } catch (...) {
        qCritical() << "Tallymere: unknown exception at start-up";
        QMessageBox::critical(nullptr, QStringLiteral("Tallymere"), QString());
    }
    return 0;
}
