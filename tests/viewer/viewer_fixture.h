// Shared set-up of the viewer's tests: a data folder of its own, scripted message boxes and
// small record files in the station's ten-field layout.
#pragma once
#include "support/qt_print.h"
#include "support/test_files.h"
#include "support/screenshots.h"
#include "support/scripted_ui.h"
#include "support/temp_data_folder.h"
#include "viewer/core/viewer_test_files.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QWidget>
#include <gtest/gtest.h>

using namespace test_support;

namespace viewer_test {



// One record line as the station writes it (CR LF at the end).
inline QByteArray recordLine(int net, int device, int variable, const QString &netName, const QString &deviceName,
                             const QString &variableName, const QString &value, const QDate &date, const QString &time)
{
    return QByteArray::fromStdString(stationLine(QString::asprintf("%03d%03d%02d", net, device, variable).toStdString(),
                                                 value.toStdString(), date.toString("d.M.yyyy").toStdString(),
                                                 time.toStdString(), variableName.toStdString(), "u",
                                                 netName.toStdString(), deviceName.toStdString(),
                                                 std::to_string(10000000 + net * 1000 + device)))
           + "\r\n";
}

// A record file: `days` days from 1.3.2020, one reading an hour on the hours given, of
// every variable of every device. devices[i] is the variable count of device i + 1 on net
// 1; `secondNet` adds net 2 with one device of two variables.
inline QByteArray recordFile(const std::vector<int> &devices, int days = 2, int readingsPerDay = 3,
                             bool secondNet = true)
{
    QByteArray text;
    for (int day = 0; day < days; ++day) {
        const QDate date = QDate(2020, 3, 1).addDays(day);
        for (int r = 0; r < readingsPerDay; ++r) {
            const QString time = QString::asprintf("%02d:00:00", 6 + r);
            for (std::size_t d = 0; d < devices.size(); ++d) {
                for (int v = 1; v <= devices[d]; ++v)
                    text += recordLine(1, static_cast<int>(d) + 1, v, "Boiler room", QStringLiteral("Meter %1").arg(d + 1),
                                       QStringLiteral("V%1").arg(v), QString::number(v * 10 + day + r * 0.5), date, time);
            }
            if (secondNet) {
                for (int v = 1; v <= 2; ++v)
                    text += recordLine(2, 7, v, "Roof", "Water", QStringLiteral("W%1").arg(v),
                                       QString::number(day + r), date, time);
            }
        }
    }
    return text;
}

}  // namespace viewer_test
