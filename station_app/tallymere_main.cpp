// Tallymere, the readout station: one running copy per data folder, one main window.
#include "common/command_line.h"
#include "common/format_settings.h"
#include "common/shutdown_signals.h"
#include "common/single_instance.h"
#include "common/widgets/bring_to_front.h"
#include "common/widgets/qt_ui_services.h"
#include "station_app/main_window.h"

#include <QApplication>
#include <QMessageBox>
#include <QtDebug>
#include <exception>

using namespace station_app;

namespace {

const CommandLineSpec kCommandLine{
    QStringLiteral("Tallymere"),
    QStringLiteral(
        "Usage: Tallymere [OPTION]...\n"
        "The readout station: reads M-Bus meters on a schedule and keeps their readings in\n"
        "record files. Nets, meters and variables are set up in its dialogs.\n"
        "Settings, record files and logs live in $XDG_DATA_HOME/Quellmark\n"
        "(default ~/.local/share/Quellmark). One copy runs per data folder; a second start brings\n"
        "its window to the front and ends.\n"
        "\n"
        "  -h, --help  show this help and end\n"
        "  --version   show the version and end\n"
        "Qt's own options (-platform NAME, -style NAME, ...) are passed on to Qt.\n"),
    // Other arguments have always been ignored; a script passing some keeps working.
    {}, {}, -1, true};

}  // namespace

int main(int argc, char **argv)
{
    const CommandLine commandLine = ParseCommandLine(argc, argv, kCommandLine);
    if (const int code = AnswerCommandLine(commandLine, kCommandLine); code >= 0)
        return code;

    // A second start ends here, before anything is shown: the running copy owns the
    // serial ports and the record files.
    SingleInstance instance;
    if (!instance.tryAcquire(QStringLiteral("Tallymere2018.0")))
        return SingleInstance::EndSecondStart(QStringLiteral("Tallymere"), QStringLiteral("Tallymere2018.0"));

    QApplication app(argc, argv);
    InstallQtUi();
    QApplication::setApplicationName(QStringLiteral("Tallymere"));
    // The window closes only through the exit command; the tray icon and a hidden alarm
    // window must not keep the program alive after it.
    app.setQuitOnLastWindowClosed(false);
    InitFormatSettingsFromLocale();

    try {
        // Before the window: a signal while it is made ends the program, as it always did.
        ShutdownSignals shutdownSignals;
        CloseOnSignal closeOnSignal({});
        QObject::connect(&shutdownSignals, &ShutdownSignals::received, &closeOnSignal, &CloseOnSignal::onSignal);
        TMainF window;
        SetUiParent(&window);
        closeOnSignal.setHooks(window.shutdownHooks());
        // The close box only minimises the station: a later start shows it again.
        BringToFrontOnRequest(instance, &window);
        QObject::connect(&window, &TMainF::programEnds, &app, &QCoreApplication::quit,
                         Qt::QueuedConnection);
        window.show();
        app.exec();
        closeOnSignal.setHooks({});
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
