// Value templates ("*.mbvaltempl"): the variables of one meter kept in a file, so the same
// list can be given to many meters of one kind. Written and read by the variables dialog.
//
// Layout: the header "***MBusValuesTemplate***<count>" and per variable a line of eleven
// TAB-separated fields (number "%02i", enabled 1/0, name, an empty value field, unit,
// multiplier, function, VIF, DIF, storage, tariff) and a line with the module; lines end
// in CR LF. Readers treat TAB and LF alike: twelve tokens per variable.
#pragma once
#include "station/configuration.h"

#include <QByteArray>
#include <QString>
#include <vector>

#include "station/config/names.h"

namespace common { class IniFile; }

namespace station_config {

inline constexpr char ValueTemplateHeader[] = "***MBusValuesTemplate***";

// The file's bytes for a list of variables. TAB, CR and LF inside a field become blanks,
// so no text can shift the fields after it.
QByteArray FormatValueTemplate(const std::vector<TMBusValue> &values);
// Writes the template (a temporary file renamed over the old one). False, with the reason
// in `error`, when it cannot be written; an old file then stays whole.
bool SaveValueTemplate(const QString &path, const std::vector<TMBusValue> &values, QString *error = nullptr);

// Reads a template. The header must match, its count (a C integer: decimal, octal with a
// leading 0, hexadecimal with 0x) must stand on the first line and lie within 0 to 999,
// and the file must hold exactly that many variables, each a line of eleven fields and a
// line with the module, with a multiplier the variables editor accepts. Lines end in CR
// LF or LF. Otherwise the result is false, `error` names the line and says why, and
// `values` is untouched.
bool ParseValueTemplate(const QByteArray &bytes, std::vector<TMBusValue> &values, QString *error = nullptr);
bool LoadValueTemplate(const QString &path, std::vector<TMBusValue> &values, QString *error = nullptr);

// Writes the variables into the value sections of every device of `addressList` (a device
// list text) of net `net`, each marked as configured, then the file once. A list that does
// not parse writes nothing; the result is then false with the reason in `error`.
bool ApplyTemplateToDevices(IniFile &ini, int net, const QString &addressList,
                            const std::vector<TMBusValue> &values, QString *error = nullptr,
                            std::vector<int> *addresses = nullptr);

} // namespace station_config
