// The log of a device search ("logSearchPrimaryAdrNet<n>.txt" or
// "logSearchSecondaryAdrNet<n>.txt" in the data folder), in the reading log's line format.
// The searches of the device dialog and "Load from device" write it.
#pragma once
#include "station/reading_log.h"

#include <QString>

#include "station/config/names.h"

namespace station_config {

class SearchLog {
public:
    enum Kind { Primary, Secondary };

    // "logSearchPrimaryAdrNet" or "logSearchSecondaryAdrNet" + net number + ".txt".
    static QString FileName(Kind kind, int netNumber);

    // Creates (or empties) the file and writes the first line "Version: " + program version.
    // False when it cannot be created; the search goes on and its lines are dropped.
    bool OpenLog(const QString &path);
    void WriteLog(const QString &text);
    void CloseLog();
    bool isOpen() const { return m_log.isOpen(); }
    const QString &path() const { return m_log.path(); }

private:
    ReadingLog m_log;
};

} // namespace station_config
