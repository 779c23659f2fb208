// Times the viewer's window on a record file: the structure pass through the window until
// the tree is shown, beside the bare structure pass of the same file; then clicks on a
// variable and a device until table and chart are drawn, beside the 300 ms a click may take.
// Default: a generated month of hourly readings of 200 meters x 10 variables (about
// 160 MB) in a temporary folder; --size year makes about 1.8 GB. Clicks are timed for a
// day, a month and the whole file.
// Usage: viewer_window_bench [--smoke] [--size month|year] [--file PATH]
//        viewer_window_bench --make PATH [--size month|year]   (writes the file and keeps it)
#include "common/ini_file.h"
#include "viewer/chart_panel.h"
#include "viewer/grid_model.h"
#include "viewer/main_window.h"
#include "viewer/core/structure_model.h"
#include "viewer/tree_model.h"

#include <QApplication>
#include <QChartView>
#include <QDateEdit>
#include <QFile>
#include <QTableView>
#include <QTemporaryDir>
#include <QTreeView>
#include <chrono>
#include <cstdio>

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Hourly readings, oldest first, of `meters` meters with ten variables each on four nets.
bool writeRecords(const QString &path, int meters, int days)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QByteArray block;
    const QDate first(2024, 1, 1);
    for (int d = 0; d < days; ++d) {
        const QByteArray date = first.addDays(d).toString(QStringLiteral("d.M.yyyy")).toLatin1();
        for (int hour = 0; hour < 24; ++hour) {
            const QByteArray time = QByteArray::number(100 + hour).right(2) + ":00:00";
            for (int m = 0; m < meters; ++m) {
                const QByteArray device = QByteArray::number(1000 + 1 + m / 4).right(3);
                const QByteArray net = QByteArray::number(1000 + 1 + m % 4).right(3);
                for (int v = 1; v <= 10; ++v) {
                    block += net + device + QByteArray::number(100 + v).right(2) + "\tDistrict heating net " + net
                             + "\tMeter " + device + '\t' + QByteArray::number(50000000 + m) + "\tHeat meter value "
                             + QByteArray::number(100 + v).right(2)
                             + '\t' + QByteArray::number((d * 24 + hour) * 0.25 + v, 'f', 3) + "\tkWh\tHeat\t" + date
                             + '\t' + time + "\r\n";
                }
            }
            if (block.size() > (4 << 20)) {
                file.write(block);
                block.clear();
            }
        }
    }
    file.write(block);
    return file.flush();
}

void figure(const char *what, double ms, const char *referenceName, double reference)
{
    std::printf("  %-34s %10.1f ms   %-22s %10.1f ms   ratio %6.3f\n", what, ms, referenceName, reference,
                reference > 0 ? ms / reference : 0.0);
}

// The window's view of a node until its table and chart have been drawn.
double clickMs(TMainF &window, const QModelIndex &node)
{
    const auto start = Clock::now();
    window.Tree1->setCurrentIndex(node);
    window.CmVyberVelicinu();
    window.waitForPass();
    window.StringGrid1->viewport()->repaint();
    window.chartPanel().Chart1->viewport()->repaint();
    QCoreApplication::processEvents();
    return msSince(start);
}

}  // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", home.path().toUtf8());
    QApplication app(argc, argv);

    bool smoke = false;
    QString size = QStringLiteral("month");
    QString path;
    QString make;
    const QStringList args = QCoreApplication::arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == "--smoke")
            smoke = true;
        else if (args[i] == "--size" && i + 1 < args.size())
            size = args[++i];
        else if (args[i] == "--file" && i + 1 < args.size())
            path = args[++i];
        else if (args[i] == "--make" && i + 1 < args.size())
            make = args[++i];
        else {
            std::fprintf(stderr, "usage: viewer_window_bench [--smoke] [--size month|year] [--file PATH] [--make PATH]\n");
            return 2;
        }
    }
    if (!make.isEmpty())
        return writeRecords(make, 200, size == "year" ? 365 : 31) ? 0 : 1;
    if (path.isEmpty()) {
        path = home.filePath(QStringLiteral("sumview.csv"));
        const int days = smoke ? 2 : size == "year" ? 365 : 31;
        const int meters = smoke ? 8 : 200;
        std::printf("generating %d days of %d meters...\n", days, meters);
        if (!writeRecords(path, meters, days)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return 1;
        }
    }
    std::printf("file %s, %.1f MB\n", qPrintable(path), QFileInfo(path).size() / 1048576.0);

    // The reference: the bare structure pass, no window, on a file already read once so
    // that both passes meet the same cache.
    StructureModel bare;
    bare.LoadStructure(path);
    auto start = Clock::now();
    bare.LoadStructure(path);
    const double barePass = msSince(start);

    TMainF window;
    window.resize(1000, 700);
    window.show();
    QCoreApplication::processEvents();
    window.waitForPass();   // the configured file of an empty data folder
    start = Clock::now();
    window.LoadStructure(path, true);
    window.waitForPass();
    window.Tree1->viewport()->repaint();
    QCoreApplication::processEvents();
    const double windowPass = msSince(start);
    figure("structure pass, tree shown", windowPass, "bare structure pass", barePass);
    figure("  window's share", windowPass - barePass, "allowed", 1500.0);

    const TreeModel &tree = window.treeModel();
    if (window.structure().VariableCount() == 0) {
        std::fprintf(stderr, "no variables in %s\n", qPrintable(path));
        return 1;
    }
    const QDate last = QDate(2024, 1, 1).addDays(smoke ? 1 : size == "year" ? 364 : 30);
    struct Range { const char *name; QDate from; QDate to; };
    const Range ranges[] = {{"one day", last, last}, {"one month", last.addDays(-30), last},
                            {"the whole file", QDate(2024, 1, 1), last}};
    // Over the whole file a click may take 100 ms for a variable and 150 ms for a device.
    double variableWhole = 0;
    double deviceWhole = 0;
    for (const Range &r : ranges) {
        window.DatumOd->setDate(r.from);
        window.DatumDo->setDate(r.to);
        clickMs(window, tree.variableIndex(0));   // a first click builds the day index when needed
        const double variable = clickMs(window, tree.variableIndex(window.structure().VariableCount() - 1));
        const double device = clickMs(window, tree.deviceIndex(window.structure().DeviceCount() - 1));
        std::printf(" %s (%d rows in the device table)\n", r.name, window.gridModel().dataRowCount());
        figure("  variable click, drawn", variable, "allowed", 300.0);
        figure("  device click, drawn", device, "allowed", 300.0);
        variableWhole = variable;
        deviceWhole = device;
    }
    window.close();
    // One line per aim, for scripts.
    std::printf("ratio variable-click-whole-file %.3f yardstick 100ms\n", variableWhole / 100.0);
    std::printf("ratio device-click-whole-file %.3f yardstick 150ms\n", deviceWhole / 150.0);
    return 0;
}
