// Times the viewer's window on a record file: the structure pass through the window until
// the tree is shown, beside the bare structure pass of the same file; then clicks on a
// variable and a device until table and chart are drawn, with the table page and with the
// chart page shown, beside the 50 and 100 ms a click may take. Every figure is the median
// of interleaved rounds. Default: a generated month of hourly readings of 200 meters x 10
// variables (about 160 MB) in a temporary folder; --size year makes about 1.8 GB. Clicks
// are timed for the last day, the last month and the whole file (its own first and last day).
// --variables N gives every meter N variables (default 10; at most 99); with --file it only
// names the file's count for the ratio lines.
// Usage: viewer_window_bench [--smoke] [--size month|year] [--variables N] [--file PATH]
//        viewer_window_bench --make PATH [--size month|year] [--variables N]
//        (writes the file and keeps it)
#include "bench/samples.h"
#include "common/ini_file.h"
#include "viewer/chart_panel.h"
#include "viewer/core/grid_model.h"
#include "viewer/main_window.h"
#include "viewer/core/record_reader.h"
#include "viewer/core/structure_model.h"
#include "viewer/core/tree_model.h"

#include <QApplication>
#include <QChartView>
#include <QDateEdit>
#include <QFile>
#include <QTableView>
#include <QTemporaryDir>
#include <QTreeView>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <vector>

using namespace viewer;

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Hourly readings, oldest first, of `meters` meters with `variables` variables each on four
// nets.
bool writeRecords(const QString &path, int meters, int days, int variables)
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
                for (int v = 1; v <= variables; ++v) {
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

// Medians and spread of rounds; every figure is taken in rounds interleaved with what it
// is compared with, so a busy moment of the machine touches both alike. The processor time
// of the whole program beside each wall time tells how much of it was waiting for a
// processor on a shared machine.
struct Rounds {
    Samples ms;
    Samples cpuMs;
    double median() const { return ms.median(); }
    double spread() const { return ms.max() - ms.min(); }
};

double cpuMsNow()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return now.tv_sec * 1000.0 + now.tv_nsec / 1e6;
}

void figure(const char *what, const Rounds &rounds, const char *referenceName, double reference)
{
    const double ms = rounds.median();
    std::printf("  %-36s %8.1f ms (spread %6.1f, processor %6.1f)   %-20s %8.1f ms   ratio %6.3f\n", what, ms,
                rounds.spread(), rounds.cpuMs.median(), referenceName, reference, reference > 0 ? ms / reference : 0.0);
}

// The window's view of a node until its table and chart have been drawn.
void click(TMainF &window, const QModelIndex &node, Rounds &rounds)
{
    const double cpu = cpuMsNow();
    const auto start = Clock::now();
    window.Tree1->setCurrentIndex(node);
    window.CmVyberVelicinu();
    window.waitForPass();
    window.StringGrid1->viewport()->repaint();
    window.chartPanel().Chart1->viewport()->repaint();
    QCoreApplication::processEvents();
    rounds.ms.values.push_back(msSince(start));
    rounds.cpuMs.values.push_back(cpuMsNow() - cpu);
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
    int variables = 10;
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
        else if (args[i] == "--variables" && i + 1 < args.size())
            variables = std::clamp(args[++i].toInt(), 1, 99);
        else {
            std::fprintf(stderr, "usage: viewer_window_bench [--smoke] [--size month|year] [--variables N] "
                                 "[--file PATH] [--make PATH]\n");
            return 2;
        }
    }
    if (!make.isEmpty())
        return writeRecords(make, 200, size == "year" ? 365 : 31, variables) ? 0 : 1;
    if (path.isEmpty()) {
        path = home.filePath(QStringLiteral("sumview.csv"));
        const int days = smoke ? 2 : size == "year" ? 365 : 31;
        const int meters = smoke ? 8 : 200;
        std::printf("generating %d days of %d meters of %d variables...\n", days, meters, variables);
        if (!writeRecords(path, meters, days, variables)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return 1;
        }
    }
    std::printf("file %s, %.1f MB\n", qPrintable(path), QFileInfo(path).size() / 1048576.0);

    const int rounds = smoke ? 1 : 5;
    TMainF window;
    window.resize(1000, 700);
    window.show();
    QCoreApplication::processEvents();
    window.waitForPass();   // the configured file of an empty data folder

    // The reference: the bare structure pass, no window, in rounds interleaved with the
    // window's pass over the same file, after one read that brings the file into the cache.
    StructureModel bare;
    bare.LoadStructure(path);
    Rounds barePass;
    Rounds windowPass;
    for (int round = 0; round < rounds; ++round) {
        double cpu = cpuMsNow();
        auto start = Clock::now();
        bare.LoadStructure(path);
        barePass.ms.values.push_back(msSince(start));
        barePass.cpuMs.values.push_back(cpuMsNow() - cpu);
        cpu = cpuMsNow();
        start = Clock::now();
        window.LoadStructure(path, true);
        window.waitForPass();
        window.Tree1->viewport()->repaint();
        QCoreApplication::processEvents();
        windowPass.ms.values.push_back(msSince(start));
        windowPass.cpuMs.values.push_back(cpuMsNow() - cpu);
    }
    std::printf("structure pass, median of %d interleaved rounds:\n", rounds);
    figure("structure pass, tree shown", windowPass, "bare structure pass", barePass.median());
    // The window's pass holds the bare one, so a difference below zero is the machine's
    // noise, not a share: it counts as none.
    const double share = std::max(0.0, windowPass.median() - barePass.median());
    std::printf("  %-36s %8.1f ms   %-20s %8.1f ms\n", "window's share", share, "allowed", 1500.0);

    const TreeModel &tree = window.treeModel();
    if (window.structure().VariableCount() == 0) {
        std::fprintf(stderr, "no variables in %s\n", qPrintable(path));
        return 1;
    }
    // The ranges end on the file's last day, whatever year it holds.
    int firstDay = 0;
    int lastDay = 0;
    if (!window.structure().dayIndex().dayRange(firstDay, lastDay)) {
        std::fprintf(stderr, "no readable date in %s\n", qPrintable(path));
        return 1;
    }
    const QDate first = DateOfDayNumber(firstDay);
    const QDate last = DateOfDayNumber(lastDay);
    std::printf("days %s to %s\n", qPrintable(first.toString("d.M.yyyy")), qPrintable(last.toString("d.M.yyyy")));
    struct Range { const char *name; QDate from; QDate to; };
    const Range ranges[] = {{"one day", last, last}, {"one month", std::max(first, last.addDays(-30)), last},
                            {"the whole file", first, last}};
    struct Page { const char *name; QWidget *page; };
    const Page pages[] = {{"table", window.TabSheet1}, {"chart", window.TabSheet2}};
    // A whole-file click may take 50 ms for a variable and 100 ms for a device, with the
    // chart page shown.
    Rounds variableWhole;
    Rounds deviceWhole;
    // A one-day click with the chart page shown: the slower of variable and device.
    double dayClick = 0;
    const QModelIndex variableNode = tree.variableIndex(window.structure().VariableCount() - 1);
    const QModelIndex deviceNode = tree.deviceIndex(window.structure().DeviceCount() - 1);
    std::printf("clicks, median of %d interleaved rounds:\n", rounds);
    for (const Range &r : ranges) {
        window.DatumOd->setDate(r.from);
        window.DatumDo->setDate(r.to);
        Rounds warmUp;
        click(window, tree.variableIndex(0), warmUp);   // a first click builds the day index when needed
        for (const Page &page : pages) {
            window.PageControl1->setCurrentWidget(page.page);
            QCoreApplication::processEvents();
            const bool chartPage = page.page == window.TabSheet2;
            Rounds variable;
            Rounds device;
            // The chart's lines drawn through every reading, as a print draws them.
            Rounds everyReading;
            for (int round = 0; round < rounds; ++round) {
                click(window, variableNode, variable);
                click(window, deviceNode, device);
                if (chartPage) {
                    window.chartPanel().setFullDetail(true);
                    click(window, deviceNode, everyReading);
                    window.chartPanel().setFullDetail(false);
                }
            }
            std::printf(" %s, %s page (%d rows in the device table)\n", r.name, page.name,
                        window.gridModel().dataRowCount());
            figure("  variable click, drawn", variable, "allowed", 50.0);
            figure("  device click, drawn", device, "allowed", 100.0);
            if (chartPage)
                figure("  device click, every reading drawn", everyReading, "allowed", 100.0);
            variableWhole = variable;
            deviceWhole = device;
            if (chartPage && r.from == r.to)
                dayClick = std::max(variable.median(), device.median());
        }
    }
    window.close();
    // One line per aim, for scripts.
    std::printf("ratio device-click-whole-file %.3f yardstick 100ms\n", deviceWhole.median() / 100.0);
    std::printf("ratio variable-click-whole-file %.3f yardstick 50ms\n", variableWhole.median() / 50.0);
    if (variables == 20)
        std::printf("ratio device-click-20-variables %.3f yardstick 100ms\n", deviceWhole.median() / 100.0);
    std::printf("ratio day-click %.3f yardstick 10ms\n", dayClick / 10.0);
    return 0;
}
