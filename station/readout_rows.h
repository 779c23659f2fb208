// The rows of one readout run: what the main window's table (StringGrid1) shows and what
// the record files are written from. One row is one record line of ten fields.
#pragma once
#include <QString>
#include <QStringList>
#include <vector>

#include "station/names.h"

namespace station {

struct ReadoutRow {
    static constexpr int FieldCount = 10;

    QString Identification;   // record key "%03i%03i%02i" (RecordKey)
    QString NetName;
    QString DeviceName;
    QString SerialNumber;
    QString Variable;
    QString Value;
    QString Unit;
    QString Type;
    QString Date;             // "d.m.yyyy" of the run's start
    QString Time;             // "hh:nn:ss" of the run's start

    // Column 0 to 9 in record-line order; an index outside gives an empty text.
    QString field(int column) const;
    // An index outside 0 to 9 is ignored.
    void setField(int column, const QString &text);
    QStringList fields() const;
};

using ReadoutRows = std::vector<ReadoutRow>;

// Record key of net number, device list address and variable number (counted from 1):
// "%03i%03i%02i", e.g. net 1, device 12, variable 3 give "00101203".
QString RecordKey(int netNumber, int deviceAddress, int variableNumber);

// The ten translated column captions of the readout table, header row of the grid and
// of the grid snapshot: "Identification", "Name of net", ... "Date", "Time".
QStringList ReadoutCaptions();

} // namespace station
