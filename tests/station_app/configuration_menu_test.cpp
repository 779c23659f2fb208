// The main window's configuration commands: "Configuration nets" and "Configuration
// reading" open their dialogs with menus and record timer off, and "Read selected net"
// asks through the net choice dialog.
#include "station/config/net_choice.h"
#include "station/config/net_editor.h"
#include "station/config/reading_settings.h"
#include "station_app/main_window.h"
#include "window_fixture.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>

using namespace window_test;

namespace {

// Runs `step` once a modal dialog is open (the window lets events run before it opens one).
void onNextModal(const std::function<void(QWidget *)> &step, int triesLeft = 200)
{
    QTimer::singleShot(10, [step, triesLeft]() {
        QWidget *dialog = QApplication::activeModalWidget();
        if (!dialog && triesLeft > 0) {
            onNextModal(step, triesLeft - 1);
            return;
        }
        ASSERT_NE(dialog, nullptr);
        step(dialog);
    });
}

class ConfigurationMenuTest : public ::testing::Test {
protected:
    TempDataFolder data;
    ScriptedUi ui;
};

TEST_F(ConfigurationMenuTest, ConfigurationNetsOpensTheNetsDialogWithControlsOffAndKeepsWhatItSaved)
{
    writeFile(data.path("Tallymere.ini"), "[Options]\nLanguage=0\nNets=001\n[NET_001]\nName=Boiler room\n");
    TMainF window;
    window.show();
    bool controlsOff = false;
    onNextModal([&](QWidget *modal) {
        auto *nets = qobject_cast<TeditSiteF *>(modal);
        ASSERT_NE(nets, nullptr);
        controlsOff = !window.RecordTimer->isActive() && !window.menuRead->isEnabled()
                      && !window.menuConfigurationNets->isEnabled();
        EXPECT_EQ(nets->stringGridNets->rowCount(), 1);
        nets->actionAddNet->trigger();
        nets->editNazev->setText("Cellar");
        nets->actionOk->trigger();
        savePicture(*nets, "main_window_configuration_nets.png");
        nets->buttonClose->click();
    });
    window.menuConfigurationNets->trigger();
    EXPECT_TRUE(controlsOff);
    EXPECT_TRUE(window.RecordTimer->isActive());
    EXPECT_TRUE(window.menuRead->isEnabled());
    IniFile disk(data.path("Tallymere.ini"));
    EXPECT_EQ(disk.ReadString("Options", "Nets", ""), "001,002");
    EXPECT_EQ(disk.ReadString("NET_002", "Name", ""), "Cellar");
}

TEST_F(ConfigurationMenuTest, ConfigurationReadingSavesReloadsAndReschedules)
{
    writeFile(data.path("Tallymere.ini"), "[Options]\nLanguage=0\n[Record]\nPeriod=1:00:00\n");
    TMainF window;
    window.show();
    window.RecordTimerTimer();
    ASSERT_FALSE(window.NextRecordTime().isEmpty());
    bool controlsOff = false;
    onNextModal([&](QWidget *modal) {
        auto *settings = qobject_cast<TSettingsF *>(modal);
        ASSERT_NE(settings, nullptr);
        controlsOff = !window.RecordTimer->isActive() && !window.menuConfigurationReading->isEnabled();
        savePicture(*settings, "main_window_configuration_reading.png");
        settings->editPeriod->setText("0:15:00");
        settings->buttonApply->click();
    });
    window.menuConfigurationReading->trigger();
    EXPECT_TRUE(controlsOff);
    EXPECT_EQ(window.configuration().PeriodText, "0:15:00");
    EXPECT_TRUE(window.NextRecordTime().isEmpty());
    EXPECT_TRUE(window.RecordTimer->isActive());
    EXPECT_EQ(IniFile(data.path("Tallymere.ini")).ReadString("Record", "Period", ""), "0:15:00");
}

TEST_F(ConfigurationMenuTest, ReadSelectedNetAsksThroughTheNetChoice)
{
    writeFile(data.path("Tallymere.ini"),
              "[Options]\nLanguage=0\nNets=001,002\n[NET_001]\nName=Boiler room\n[NET_002]\nName=Cellar\n");
    const QByteArray before = readFile(data.path("Tallymere.ini"));
    TMainF window;
    window.show();
    QStringList lines;
    onNextModal([&](QWidget *modal) {
        auto *choice = qobject_cast<TformSelectionNet *>(modal);
        ASSERT_NE(choice, nullptr);
        EXPECT_EQ(choice->captionTable->text(), "Choose one net for reading");
        for (int i = 0; i < choice->listBoxNets->count(); ++i)
            lines << choice->listBoxNets->item(i)->text().trimmed();
        choice->buttonCancel->click();
    });
    window.menuReadSelectedNet->trigger();
    EXPECT_EQ(lines, (QStringList{"001 - Boiler room", "002 - Cellar"}));
    EXPECT_FALSE(QFile::exists(data.path("sum.csv")));
    EXPECT_EQ(readFile(data.path("Tallymere.ini")), before);
    EXPECT_TRUE(window.RecordTimer->isActive());
}

}  // namespace
