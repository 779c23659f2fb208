// Record files for the viewer tests: station lines written into a temporary folder.
#pragma once
#include "viewer/core/record_passes.h"
#include "viewer/core/record_reader.h"
#include "viewer/core/structure_model.h"

#include <QByteArray>
#include <QStringList>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <string>

using namespace viewer_core;

namespace viewer_test {

// One line as the station writes it: ten fields, date "d.m.yyyy", time "hh:nn:ss".
inline std::string stationLine(const std::string &key, const std::string &value,
                               const std::string &date, const std::string &time,
                               const std::string &variable = "Energy", const std::string &unit = "kWh",
                               const std::string &net = "Net A", const std::string &device = "Meter",
                               const std::string &serial = "12345678")
{
    return key + "\t" + net + "\t" + device + "\t" + serial + "\t" + variable + "\t" + value + "\t"
           + unit + "\tHeat\t" + date + "\t" + time;
}

// Keeps the status texts a pass shows and counts the times it lets messages run.
class RecordingObserver : public PassObserver {
public:
    void statusText(const QString &text) override { texts.append(text); }
    void processEvents() override { ++events; }
    QStringList texts;
    int events = 0;
};

class RecordFolder {
public:
    QString path(const QString &name = QStringLiteral("sumview.csv")) const
    {
        return m_dir.path() + "/" + name;
    }
    // Writes the bytes as they are.
    QString write(const std::string &bytes, const QString &name = QStringLiteral("sumview.csv")) const
    {
        QFile f(path(name));
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return QString();
        f.write(bytes.data(), static_cast<qint64>(bytes.size()));
        return path(name);
    }

private:
    QTemporaryDir m_dir;
};

// A record file loaded into a structure model, so passes can use its indexes.
struct LoadedFile {
    explicit LoadedFile(const std::string &bytes) : path(folder.write(bytes))
    {
        outcome = model.LoadStructure(path).outcome;
    }
    PassContext indexed() { return ContextOf(model); }
    // The day index only: what the passes read before there was a line index.
    PassContext daysOnly()
    {
        PassContext c = ContextOf(model);
        c.lines = nullptr;
        return c;
    }
    PassContext plain() const
    {
        PassContext c;
        c.fileName = path;
        return c;
    }
    RecordFolder folder;
    QString path;
    StructureModel model;
    StructureResult::Outcome outcome;
};

// Joins lines with CR LF after each.
template <typename Lines>
std::string crlf(const Lines &lines)
{
    std::string out;
    for (const auto &l : lines)
        out += std::string(l) + "\r\n";
    return out;
}

} // namespace viewer_test
