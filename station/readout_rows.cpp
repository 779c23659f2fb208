/*
 * Maps the ten fields of a readout row to columns 0 to 9 in one order, shared by field, setField
 * and fields, and builds the record key and the translated captions that head those columns.
 */
#include "station/readout_rows.h"

#include "common/lang.h"

#include "station/names.h"

namespace station {

QString ReadoutRow::field(int column) const
{
    // A column index must name the same field here, in setField, in fields and in ReadoutCaptions.
    switch (column) {
    case 0: return Identification;
    case 1: return NetName;
    case 2: return DeviceName;
    case 3: return SerialNumber;
    case 4: return Variable;
    case 5: return Value;
    case 6: return Unit;
    case 7: return Type;
    case 8: return Date;
    case 9: return Time;
    default: return QString();
    }
}

void ReadoutRow::setField(int column, const QString &text)
{
    switch (column) {
    case 0: Identification = text; break;
    case 1: NetName = text; break;
    case 2: DeviceName = text; break;
    case 3: SerialNumber = text; break;
    case 4: Variable = text; break;
    case 5: Value = text; break;
    case 6: Unit = text; break;
    case 7: Type = text; break;
    case 8: Date = text; break;
    case 9: Time = text; break;
    default: break;
    }
}

QStringList ReadoutRow::fields() const
{
    return {Identification, NetName, DeviceName, SerialNumber, Variable,
            Value, Unit, Type, Date, Time};
}

QString RecordKey(int netNumber, int deviceAddress, int variableNumber)
{
    // Numbers are zero-padded but never cut: net 1, device 1234, variable 3 give "001123403", nine
    // characters.
    return QString::asprintf("%03i%03i%02i", netNumber, deviceAddress, variableNumber);
}

QStringList ReadoutCaptions()
{
    return {Translate("Identification"), Translate("Name of net"), Translate("Name of device"),
            Translate("Serial number"),  Translate("Variable"),    Translate("Value"),
            Translate("Unit"),           Translate("Type"),        Translate("Date"),
            Translate("Time")};
}

} // namespace station
