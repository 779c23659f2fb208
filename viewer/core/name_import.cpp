/*
 * Copies the names of nets and devices from a station settings file into the viewer's settings,
 * and gives the pieces of renaming one tree item. ImportStationNames first checks that the file
 * opens. It then gathers the numbers from the section names, sorts them and drops duplicates, and
 * writes each named net followed by its devices, all in number order. RenameTargetFor maps a kind
 * of tree item to the section and key that hold its name. AskNewName gets the new text through
 * UiServices and turns line breaks into blanks.
 */
#include "viewer/core/name_import.h"

#include "common/ini_file.h"
#include "common/lang.h"
#include "common/ui_services.h"
#include "viewer/core/record_reader.h"

#include <QFile>
#include <QRegularExpression>
#include <algorithm>
#include <vector>

#include "viewer/core/names.h"

namespace viewer_core {

namespace {

// The station numbers its nets 0 to 999; device addresses 251 to 500 are not imported.
constexpr int kLastNet = 999;
// Addresses 1-250 and 501-999 are imported. Zero, 251-500 and anything above 999 are not: for
// example, 250 is imported, 251 is not, and 501 is.
bool importedAddress(int address)
{
    return (address >= 1 && address <= 250) || (address >= 501 && address <= 999);
}

}  // namespace

NameImportResult ImportStationNames(const QString &stationFile, IniFile &viewerSettings,
                                    const std::function<void(const QString &)> &status)
{
    NameImportResult result;
    {
        QFile probe(stationFile);
        // The open probe only tells a missing or unreadable file apart; on failure, opened stays
        // false and both counts stay zero.
        if (!probe.open(QIODevice::ReadOnly))
            return result;
    }
    result.opened = true;
    const IniFile station(stationFile);

    // Walking the file's sections instead of a million guessed names; sorted so that nets
    // and devices are written in number order, as a walk over the numbers would.
    static const QRegularExpression netSection(QStringLiteral("^NET_(\\d{3})$"),
                                               QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression deviceSection(QStringLiteral("^NET_(\\d{3})_DEV_(\\d{3})$"),
                                                  QRegularExpression::CaseInsensitiveOption);
    std::vector<int> nets;
    std::vector<std::pair<int, int>> devices;
    for (const QString &section : station.ReadSections()) {
        if (const auto m = netSection.match(section); m.hasMatch()) {
            nets.push_back(m.captured(1).toInt());
        } else if (const auto d = deviceSection.match(section); d.hasMatch()) {
            devices.emplace_back(d.captured(1).toInt(), d.captured(2).toInt());
        }
    }
    std::sort(nets.begin(), nets.end());
    nets.erase(std::unique(nets.begin(), nets.end()), nets.end());
    std::sort(devices.begin(), devices.end());
    // The match ignores case, so sections such as NET_005 and net_005 give the same pair; unique
    // keeps it once, and no name is written or counted twice.
    devices.erase(std::unique(devices.begin(), devices.end()), devices.end());

    for (const int net : nets) {
        if (net > kLastNet)
            continue;
        const QString netName = station.ReadString(QString::asprintf("NET_%03d", net), QStringLiteral("Name"), QString());
        // An absent or empty Name skips this net together with all its devices, even devices that
        // have names of their own.
        if (netName.isEmpty())
            continue;
        if (status)
            status(netName);
        viewerSettings.WriteString(QStringLiteral("Nets"), NetKey(net), netName);
        ++result.nets;
        // The devices are sorted by (net, address), so searching with address 0 lands on this
        // net's first device, and the loop stops at the first pair of another net.
        auto it = std::lower_bound(devices.begin(), devices.end(), std::make_pair(net, 0));
        for (; it != devices.end() && it->first == net; ++it) {
            if (!importedAddress(it->second))
                continue;
            const QString deviceName = station.ReadString(
                QString::asprintf("NET_%03d_DEV_%03d", net, it->second), QStringLiteral("Name"), QString());
            if (deviceName.isEmpty())
                continue;
            if (status)
                status(deviceName);
            viewerSettings.WriteString(QStringLiteral("Devices"), DeviceKey(net, it->second),
                                       deviceName);
            ++result.devices;
        }
    }
    return result;
}

RenameTarget RenameTargetFor(TreeNodeKind kind, int net, int device, int variable)
{
    switch (kind) {
    case TreeNodeKind::Project:
        return {QStringLiteral("Projects"), QStringLiteral("1"), Translate("Project name")};
    case TreeNodeKind::Net:
        return {QStringLiteral("Nets"), NetKey(net), Translate("Net name")};
    case TreeNodeKind::Device:
        return {QStringLiteral("Devices"), DeviceKey(net, device), Translate("Device name")};
    case TreeNodeKind::Variable:
        break;
    }
    // Variable, and any value outside the enum, comes out as the Variables section.
    return {QStringLiteral("Variables"), VariableKey(net, device, variable),
            Translate("Variable name")};
}

std::optional<QString> AskNewName(UiServices &ui, const QString &prompt, const QString &current)
{
    QString value = current;
    if (!ui.inputQuery(Translate("Rename"), prompt, value))
        return std::nullopt;
    // \r\n is replaced first so that one CRLF break becomes a single blank, not two; lone \r and
    // \n then become blanks as well.
    value.replace(QLatin1String("\r\n"), QLatin1String(" "));
    value.replace(QLatin1Char('\r'), QLatin1Char(' '));
    value.replace(QLatin1Char('\n'), QLatin1Char(' '));
    // A name of only blanks or line breaks counts as empty and gives nothing, but a kept name is
    // returned untrimmed.
    if (value.trimmed().isEmpty())
        return std::nullopt;
    return value;
}

} // namespace viewer_core
