// Rowlook: shows the TAB-separated file named on the command line in aligned columns.
#include "common/command_line.h"
#include "common/format_settings.h"
#include "common/widgets/qt_ui_services.h"
#include "tableview/table_window.h"

#include <QApplication>
#include <QGuiApplication>
#include <exception>

using namespace tableview;

namespace {

const QString kExitAfterOpen = QStringLiteral("--exit-after-open");

const CommandLineSpec kCommandLine{
    QStringLiteral("Rowlook"),
    QStringLiteral(
        "Usage: Rowlook [OPTION]... FILE\n"
        "Shows a TAB-separated file (such as a record file) in aligned columns. Esc ends it.\n"
        "\n"
        "  --exit-after-open  open the file, then end: exit status 0 when it was read, 1 when not\n"
        "                     (for scripts)\n"
        "  -h, --help         show this help and end\n"
        "  --version          show the version and end\n"
        "Qt's own options (-platform NAME, -style NAME, ...) are passed on to Qt.\n"),
    // More than one file is left to the window, which answers it with its own usage line.
    {kExitAfterOpen}, {}, -1, true};

}

int main(int argc, char **argv)
{
    const CommandLine commandLine = ParseCommandLine(argc, argv, kCommandLine);
    if (const int answered = AnswerCommandLine(commandLine, kCommandLine); answered >= 0)
        return answered;

    QApplication app(argc, argv);
    KeepCNumbersInCLibrary();
    InstallQtUi();
    QApplication::setApplicationName(QStringLiteral("Rowlook"));
    // Without a screen (the offscreen platform of scripts and tests) nobody can close a
    // message box; the text has already gone to stderr, so the box is left out.
    HeadlessUiServices headless(false);
    if (QGuiApplication::platformName() == QLatin1String("offscreen"))
        SetAppUi(&headless);
    int code = 1;
    try {
        TMainF window;
        if (window.CmCreate(commandLine.files)) {
            window.show();
            if (commandLine.has(kExitAfterOpen)) {
                QCoreApplication::processEvents();
                code = 0;
            } else {
                code = app.exec();
            }
        }
    } catch (const std::exception &e) {
        ShowRowlookMessage(QString::fromLocal8Bit(e.what()));
    } catch (...) {
        qCritical("Rowlook: ended by an exception of unknown type");
        ShowRowlookMessage(QString());
    }
    SetAppUi(nullptr);
    return code;
}
