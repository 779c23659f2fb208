// Shared pieces of the bus-tool tests: a search UI that records what it was shown, and a
// fixture with the meter simulator on a pseudo-terminal, the real termios port, the real
// decoder and definition file, a settings file in a temporary data folder and scripted
// answers to the questions.
#pragma once
#include "telegrams.h"
#include "common/ini_file.h"
#include "mbus/bus.h"
#include "mbus/termios_port.h"
#include "qt_print.h"
#include "scaled_clock.h"
#include "scripted_ui.h"
#include "station/config/search_ui.h"
#include "station/configuration.h"
#include "temp_data_folder.h"
#include "tools/meter_simulator/hex_file.h"
#include "tools/meter_simulator/meter_simulator.h"

#include <QDir>
#include <QFile>
#include <QStringList>
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

using namespace test_support;
using namespace station_config;
using namespace meter_simulator;

class RecordingSearchUi : public SearchUi {
public:
    QString panels[6];
    QStringList statusHistory;
    QStringList resultHistory;
    QStringList probeRows;          // "address progress pattern"
    QList<bool> stopVisible;
    QList<SearchControls> controls;
    int probeRowHidden = 0;
    int gridFills = 0;
    // Called with every text of the message panel (a test presses Stop from here).
    std::function<void(const QString &text)> onStatus;

    void setPanel(int panel, const QString &text) override
    {
        if (panel >= 0 && panel < 6)
            panels[panel] = text;
        if (panel == PanelMessage)
            statusHistory << text;
        if (panel == PanelMessage && onStatus)
            onStatus(text);
        if (panel == PanelResult)
            resultHistory << text;
    }
    void setStopVisible(bool visible) override { stopVisible << visible; }
    void enableSearchControls(const SearchControls &c) override { controls << c; }
    void fillGrid(const std::vector<TMBusDevice> &, int) override { ++gridFills; }
    void showProbeRow(int internalAddress, const QString &progress, const QString &pattern) override
    {
        probeRows << QString::number(internalAddress) + QLatin1Char(' ') + progress + QLatin1Char(' ') + pattern;
    }
    void hideProbeRow() override { ++probeRowHidden; }
};

inline QString FramesDir()
{
    return TelegramsDir();
}

// The lines of a log file without their date and time.
inline QStringList LogTexts(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {QStringLiteral("<missing>")};
    QStringList texts;
    for (const QByteArray &line : file.readAll().split('\n')) {
        QString text = QString::fromUtf8(line);
        if (text.endsWith(QLatin1Char('\r')))
            text.chop(1);
        if (text.isEmpty())
            continue;
        const qsizetype stamp = text.indexOf(QStringLiteral("  "));
        texts << (stamp >= 0 ? text.mid(stamp + 2) : text);
    }
    return texts;
}

// The log's lines without those that start with one of the prefixes.
inline QStringList LogTextsWithout(const QString &path, const QStringList &prefixes)
{
    QStringList lines;
    for (const QString &line : LogTexts(path)) {
        if (std::none_of(prefixes.begin(), prefixes.end(), [&](const QString &p) { return line.startsWith(p); }))
            lines << line;
    }
    return lines;
}

// The clock of one run: `factor` times fast, or the real one for 1.
inline std::unique_ptr<ScaledClock> ClockFor(double factor)
{
    return factor == 1.0 ? nullptr : std::make_unique<ScaledClock>(factor);
}

class BusToolTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (Telegram(QStringLiteral("abb_delta")).isEmpty())
            GTEST_SKIP() << "the real telegrams are not there";
        net.NetNumber = 1;
        net.Name = QStringLiteral("Net 1");
        net.Port = 1;
        net.Baudrate = 2400;
        net.Repeat = 2;
        net.CommandPause = 10;
        net.NKEToUD2Pause = 0;
        net.TimeOut = 1000;
        net.Enabled = true;
    }

    static QByteArray Telegram(const QString &name)
    {
        QByteArray bytes;
        ReadHexFile(FramesDir() + QStringLiteral("/test-frames/") + name + QStringLiteral(".hex"), bytes);
        return bytes;
    }

    // A meter answering with the named telegrams; with an identification, every telegram
    // carries it (manufacturer ABB, electricity).
    static MeterConfig Meter(int primary, const QStringList &telegrams, std::uint32_t id = 0)
    {
        MeterConfig meter;
        meter.primaryAddress = primary;
        for (const QString &name : telegrams)
            meter.telegrams << Telegram(name);
        if (id != 0 || telegrams.isEmpty()) {
            MeterIdentity identity;
            identity.id = id;
            ManufacturerFromCode(QStringLiteral("ABB"), identity.manufacturer);
            identity.version = 2;
            identity.medium = 2;
            meter.identity = identity;
        }
        return meter;
    }

    void addMeter(const MeterConfig &meter)
    {
        QString error;
        ASSERT_GE(sim.addMeter(meter, &error), 0) << error.toStdString();
    }

    // Starts the simulator, writes the settings file and opens the bus on the line.
    void start(const QByteArray &settingsText = QByteArray(), const QString &portPath = QString())
    {
        QString error;
        ASSERT_TRUE(sim.start(&error)) << error.toStdString();
        QFile file(folder.path(QStringLiteral("Tallymere.ini")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(settingsText);
        file.close();
        settings = std::make_unique<IniFile>(folder.path(QStringLiteral("Tallymere.ini")));
        port = std::make_unique<TermiosPort>(portPath.isEmpty() ? sim.slavePath() : portPath);
        ASSERT_TRUE(bus.Attach(port.get()));
        bus.DefinitionFile = &definitions;
    }

    QString logPath(const char *name) const { return folder.path(QString::fromLatin1(name)); }

    QByteArray settingsBytes() const
    {
        QFile file(folder.path(QStringLiteral("Tallymere.ini")));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Kinds of the frames the meters received, as "SND_NKE 5", "REQ_UD2 253", "selection".
    QStringList frameKinds()
    {
        QStringList kinds;
        for (const ReceivedFrame &f : sim.received()) {
            switch (f.kind) {
            case RequestKind::SndNke: kinds << QStringLiteral("SND_NKE %1").arg(quint8(f.bytes.at(2))); break;
            case RequestKind::ReqUd2: kinds << QStringLiteral("REQ_UD2 %1").arg(quint8(f.bytes.at(2))); break;
            case RequestKind::Selection: kinds << QStringLiteral("selection"); break;
            case RequestKind::SetPrimaryAddress: kinds << QStringLiteral("set address"); break;
            default: kinds << QStringLiteral("other"); break;
            }
        }
        return kinds;
    }

    TempDataFolder folder;
    MeterSimulator sim;
    std::unique_ptr<TermiosPort> port;
    IniFile definitions{QStringLiteral(QUELLMARK_SOURCE_DIR "/data/MBusdef.ini")};
    TMBUS bus;
    std::unique_ptr<IniFile> settings;
    RecordingSearchUi ui;
    ScriptedUi answers;
    TMBusNet net;
};
