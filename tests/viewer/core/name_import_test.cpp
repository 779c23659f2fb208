// Name import from the station's settings file and the rename input box.
#include "viewer/core/name_import.h"
#include "support/test_files.h"

#include "common/ini_file.h"
#include "support/qt_print.h"
#include "support/scripted_ui.h"
#include "support/temp_data_folder.h"

#include <QFile>
#include <gtest/gtest.h>

using namespace test_support;
using namespace viewer_core;

namespace {



}  // namespace

// The station's file names nets 000, 001 and 999 and leaves 002 without a Name. Devices 250 and
// 501 are taken while 251 and 500 are left out, which pins both edges of the devices that are not
// imported. Keys in the viewer's file are the net's three digits followed by the device's three.
TEST(NameImport, ImportsNamedNetsAndDevicesInTheStationsRanges)
{
    TempDataFolder folder;
    const QByteArray station =
        "[Options]\nNets=000,001,002\n"
        "[NET_000]\nName=Boiler room\n"
        "[NET_000_DEV_001]\nName=Zero one\n"
        "[NET_001]\nName=House A\n"
        "[NET_001_DEV_001]\nName=Dev 1\n[NET_001_DEV_250]\nName=Dev 250\n"
        "[NET_001_DEV_251]\nName=Dev 251\n[NET_001_DEV_500]\nName=Dev 500\n"
        "[NET_001_DEV_501]\nName=Dev 501\n[NET_001_DEV_999]\nName=Dev 999\n"
        "[NET_001_DEV_002]\nType=Meter\n"
        "[NET_002]\nPort=1\n"
        "[NET_002_DEV_001]\nName=Orphan\n"
        "[NET_999]\nName=Last net\n";
    writeFile(folder.path("Tallymere.ini"), station);

    IniFile viewer;
    // The viewer's file already holds names. Imported ones overwrite the same keys, and the
    // Variables section is left as it was.
    viewer.SetText("[Nets]\n001=Renamed earlier\n[Devices]\n001001=Old\n[Variables]\n00100101=Kept\n");
    QStringList seen;
    // The callback receives each name as it is imported, in the order of the station's file, so
    // nets come interleaved with their devices.
    const NameImportResult r = ImportStationNames(folder.path("Tallymere.ini"), viewer,
                                                  [&seen](const QString &name) { seen << name; });
    EXPECT_TRUE(r.opened);
    EXPECT_EQ(r.nets, 3);
    EXPECT_EQ(r.devices, 5);
    EXPECT_EQ(viewer.ReadString("Nets", "000", ""), "Boiler room");
    EXPECT_EQ(viewer.ReadString("Nets", "001", ""), "House A");
    EXPECT_EQ(viewer.ReadString("Nets", "999", ""), "Last net");
    // NET_002 has only a Port, so no key is written for it and it is not counted. Its device
    // Orphan is not imported either.
    EXPECT_FALSE(viewer.ValueExists("Nets", "002"));
    struct Case { const char *key; const char *name; };
    // An empty name means the key must be absent, since ReadString then falls back to the empty
    // default. Device 001002 has a Type but no Name.
    const Case devices[] = {
        {"000001", "Zero one"}, {"001001", "Dev 1"}, {"001250", "Dev 250"}, {"001251", ""},
        {"001500", ""}, {"001501", "Dev 501"}, {"001999", "Dev 999"}, {"001002", ""}, {"002001", ""},
    };
    for (const Case &c : devices)
        EXPECT_EQ(viewer.ReadString("Devices", c.key, ""), QString::fromUtf8(c.name)) << c.key;
    EXPECT_EQ(viewer.ReadString("Variables", "00100101", ""), "Kept");
    EXPECT_EQ(seen, QStringList({"Boiler room", "Zero one", "House A", "Dev 1", "Dev 250", "Dev 501",
                                 "Dev 999", "Last net"}));
    // The station's file is only read.
    EXPECT_EQ(readFile(folder.path("Tallymere.ini")), station);
}

TEST(NameImport, MissingStationFileImportsNothing)
{
    TempDataFolder folder;
    IniFile viewer;
    viewer.SetText("[Nets]\n001=Mine\n");
    const QString before = viewer.Text();
    // Called without a callback; the result still tells whether the file could be opened.
    const NameImportResult r = ImportStationNames(folder.path("Tallymere.ini"), viewer);
    EXPECT_FALSE(r.opened);
    EXPECT_EQ(r.nets, 0);
    EXPECT_EQ(viewer.Text(), before);
    // A missing station file is not created by the import.
    EXPECT_FALSE(QFile::exists(folder.path("Tallymere.ini")));
}

TEST(Rename, TargetPerNodeKind)
{
    struct Case { TreeNodeKind kind; const char *section; const char *key; const char *prompt; };
    const Case cases[] = {
        {TreeNodeKind::Project, "Projects", "1", "Project name"},
        {TreeNodeKind::Net, "Nets", "007", "Net name"},
        {TreeNodeKind::Device, "Devices", "007042", "Device name"},
        {TreeNodeKind::Variable, "Variables", "00704203", "Variable name"},
    };
    for (const Case &c : cases) {
        // Every kind is given the same numbers. Net and device are zero-padded to three digits and
        // the variable to two, and each kind uses the parts down to its own level. The project
        // gets key 1 of Projects here whatever the numbers.
        const RenameTarget t = RenameTargetFor(c.kind, 7, 42, 3);
        EXPECT_EQ(t.section, c.section);
        EXPECT_EQ(t.key, c.key);
        EXPECT_EQ(t.prompt, c.prompt);
    }
}

TEST(Rename, CancelAndEmptyChangeNothingAndLineBreaksBecomeBlanks)
{
    ScriptedUi ui;
    struct Case { bool answer; const char *typed; std::optional<QString> expected; };
    // Each CR LF pair, lone LF and lone CR becomes one blank, and the result is not trimmed:
    // "Hall\r\nWest\nEnd\r" gives "Hall West End " with its trailing blank. Only a text that is
    // empty or blank throughout gives no name.
    const Case cases[] = {
        {false, "", std::nullopt},
        {true, "", std::nullopt},
        {true, "   ", std::nullopt},
        {true, "Hall\r\nWest\nEnd\r", QString("Hall West End ")},
        {true, "Boiler", QString("Boiler")},
    };
    for (const Case &c : cases) {
        // The queue is emptied each time, so a case without an answer cannot pick up the previous
        // case's text.
        ui.inputs.clear();
        // With answer false nothing is queued, which the test treats as cancelling the dialog.
        if (c.answer)
            ui.inputs << QString::fromUtf8(c.typed);
        EXPECT_EQ(AskNewName(ui, "Net name", "Old"), c.expected) << c.typed;
    }
    // The dialog's caption is Rename, not the prompt text it is given.
    ASSERT_FALSE(ui.dialogCaptions.isEmpty());
    EXPECT_EQ(ui.dialogCaptions.last(), "Rename");
}
