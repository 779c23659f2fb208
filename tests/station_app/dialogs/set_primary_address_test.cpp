// The set-new-primary-address tool: the three kinds of connection against simulated meters
// through the real serial code (exact frames, the meter's new address, the confirmation
// of a broadcast), and the form's validation and port settings.
#include "station_app/dialogs/set_primary_address.h"

#include "dialog_fixture.h"
#include "scaled_clock.h"
#include "station/config/search_fixture.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStatusBar>
#include <QTimer>
#include <unistd.h>

using namespace test_support;
using namespace station_dialogs;

namespace {

class SetAddressTest : public BusToolTest {
protected:
    PrimaryAddressSetter::Result set(const SetAddressRequest &request)
    {
        ScaledClock clock(10.0);
        PrimaryAddressSetter setter(bus);
        setter.setStatusSink([this](const QString &text) { texts << text; });
        return setter.SetAddress(request);
    }

    static SetAddressRequest Request(ConnectionKind kind, int newAddress)
    {
        SetAddressRequest r;
        r.kind = kind;
        r.newAddress = newAddress;
        return r;
    }

    QStringList texts;
};

// A meter at a known address gets its new one; also a meter still at the factory's address
// 0. The new address itself is never 0.
TEST_F(SetAddressTest, KnownPrimaryAddressIsChanged)
{
    addMeter(Meter(5, {"abb_delta"}, 0x10000005));
    addMeter(Meter(0, {"abb_delta"}, 0x10000006));
    start();
    const struct {
        int known;
        int meter;
        const char *sndNke;
        const char *setAddress;
    } cases[] = {
        {5, 0, "10 40 05 45 16", "68 06 06 68 53 05 51 01 7a 07 2b 16"},
        {0, 1, "10 40 00 40 16", "68 06 06 68 53 00 51 01 7a 08 27 16"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.known);
        sim.clearLog();
        SetAddressRequest r = Request(ConnectionKind::KnownPrimaryAddress, 7 + c.meter);
        r.knownPrimaryAddress = c.known;
        EXPECT_EQ(set(r), PrimaryAddressSetter::Result::Set);
        ASSERT_TRUE(sim.waitForReceived(2, 5000));
        const QList<ReceivedFrame> frames = sim.received();
        ASSERT_EQ(frames.size(), 2);
        EXPECT_EQ(frames.at(0).bytes.toHex(' '), c.sndNke);
        EXPECT_EQ(frames.at(1).bytes.toHex(' '), c.setAddress);
        EXPECT_EQ(sim.meterState(c.meter).primaryAddress, 7 + c.meter);
    }
    EXPECT_EQ(bus.CommandPause, PrimaryAddressSetter::TransmitPauseMs);
    EXPECT_FALSE(port->isOpen());

    sim.clearLog();
    SetAddressRequest zero = Request(ConnectionKind::KnownPrimaryAddress, 0);
    zero.knownPrimaryAddress = 7;
    EXPECT_EQ(set(zero), PrimaryAddressSetter::Result::NotSet);
    EXPECT_TRUE(sim.received().isEmpty());
}

TEST_F(SetAddressTest, KnownSecondaryReachesAMeterOnlyBySelection)
{
    MeterConfig meter = Meter(0, {"abb_delta"}, 0x12345678);
    meter.selectionOnly = true;
    addMeter(meter);
    start();
    SetAddressRequest r = Request(ConnectionKind::KnownSecondaryAddress, 9);
    r.secondaryAddress = "12345678";
    EXPECT_EQ(set(r), PrimaryAddressSetter::Result::Set);
    EXPECT_EQ(frameKinds(), (QStringList{"selection", "set address"}));
    EXPECT_EQ(sim.received().at(1).bytes.toHex(' '), "68 06 06 68 53 fd 51 01 7a 09 25 16");
    EXPECT_EQ(sim.meterState(0).primaryAddress, 9);
}

TEST_F(SetAddressTest, OnlyMeterIsAskedAtItsNewAddress)
{
    addMeter(Meter(5, {"abb_delta"}, 0x10000005));
    start();
    EXPECT_EQ(set(Request(ConnectionKind::OnlyOneDevice, 9)), PrimaryAddressSetter::Result::Set);
    EXPECT_EQ(frameKinds(), (QStringList{"SND_NKE 254", "set address", "SND_NKE 9"}));
    EXPECT_EQ(sim.received().at(1).bytes.toHex(' '), "68 06 06 68 53 fe 51 01 7a 09 26 16");
    EXPECT_EQ(sim.meterState(0).primaryAddress, 9);
}

// A meter that did not take the broadcast address does not answer there: not set.
TEST_F(SetAddressTest, UnconfirmedBroadcastIsNotSuccess)
{
    addMeter(Meter(5, {"abb_delta"}, 0x10000005));
    start();
    bus.FrameHook = [&](bool incoming, const std::uint8_t *data, int count) {
        if (!incoming && count == 12 && data[6] == 0x51) {
            MeterFault silent;
            silent.mode = MeterFaultMode::Silent;
            sim.setFault(0, silent);
        }
    };
    EXPECT_EQ(set(Request(ConnectionKind::OnlyOneDevice, 9)), PrimaryAddressSetter::Result::NotSet);
    EXPECT_EQ(texts.last(), "Device is not responding");
    EXPECT_EQ(frameKinds().mid(2), QStringList(5, "SND_NKE 9"));
}

// The meter acknowledges the broadcast frame, but then does not answer at the new address:
// its late acknowledgement of the frame must not count as the answer there. Real timing,
// since the acknowledgement is late by the frame's time on the wire.
TEST_F(SetAddressTest, AcknowledgedBroadcastWithoutAnAnswerAtTheNewAddressIsNotSuccess)
{
    addMeter(Meter(5, {"abb_delta"}, 0x10000005));
    start();
    // The meter falls silent once its acknowledgement of the broadcast is in: set from the
    // hook of an outgoing frame, the fault would race the simulator reading that frame.
    bool broadcastSent = false;
    bus.FrameHook = [&](bool incoming, const std::uint8_t *data, int count) {
        if (!incoming && count == 12 && data[6] == 0x51)
            broadcastSent = true;
        if (incoming && broadcastSent && count == 1 && data[0] == 0xE5) {
            MeterFault silent;
            silent.mode = MeterFaultMode::Silent;
            sim.setFault(0, silent);
        }
    };
    ScaledClock clock(1.0);
    PrimaryAddressSetter setter(bus);
    EXPECT_EQ(setter.SetAddress(Request(ConnectionKind::OnlyOneDevice, 9)), PrimaryAddressSetter::Result::NotSet);
    EXPECT_EQ(frameKinds().mid(2), QStringList(5, "SND_NKE 9"));
}

TEST_F(SetAddressTest, SilentMeterAndClosedPort)
{
    addMeter(Meter(5, {"abb_delta"}, 0x10000005));
    start();
    SetAddressRequest r = Request(ConnectionKind::KnownPrimaryAddress, 7);
    r.knownPrimaryAddress = 6;
    EXPECT_EQ(set(r), PrimaryAddressSetter::Result::NotSet);
    EXPECT_EQ(frameKinds(), QStringList(5, "SND_NKE 6"));
    TermiosPort nowhere(QStringLiteral("/nonexistent/tty"));
    bus.Attach(&nowhere);
    EXPECT_EQ(set(r), PrimaryAddressSetter::Result::PortNotOpened);
    bus.Attach(port.get());
}

// The bus waits let window messages run: a second click during the setting must not start a
// second one (it closed the port under the first, which then reported a failure although the
// meter took its address), and Esc must not close the form before the result is known.
TEST_F(SetAddressTest, FormHoldsUntilTheSettingEnds)
{
    addMeter(Meter(5, {"abb_delta"}, 0x10000005));
    start();
    TformSetNewPrimaryAddress form(bus);
    form.show();
    form.editNewPrimaryAddress->setText("7");
    form.radioButtonKnownPrimaryAddress->setChecked(true);
    form.editKnownPrimaryAddress->setText("5");
    form.cmChange();
    ASSERT_TRUE(form.buttonSetAddress->isEnabled());
    int sent = 0;
    bool controlsOff = false;
    bus.FrameHook = [&](bool incoming, const std::uint8_t *, int) {
        if (incoming || ++sent != 1)
            return;
        controlsOff = form.Busy() && !form.buttonSetAddress->isEnabled() && !form.buttonCancel->isEnabled();
        form.reject();                   // what Esc does
        form.buttonSetAddressClick();    // a second click reaching the handler
    };
    {
        ScaledClock clock(10.0);
        form.buttonSetAddress->click();
    }
    EXPECT_TRUE(controlsOff);
    ASSERT_EQ(answers.shown.size(), 1);
    EXPECT_EQ(answers.shown.at(0).text, "The new address has been set to 7");
    EXPECT_EQ(sim.meterState(0).primaryAddress, 7);
    EXPECT_TRUE(form.isVisible());
    EXPECT_TRUE(form.buttonCancel->isEnabled());
    EXPECT_TRUE(form.buttonSetAddress->isEnabled());
    form.reject();
    EXPECT_FALSE(form.isVisible());
}

// The line is held by another program (a second station on the adapter): nothing is sent,
// and the message names the program.
TEST_F(SetAddressTest, LineInUseIsRefusedNamingItsOwner)
{
    addMeter(Meter(5, {"abb_delta"}, 0x10000005));
    start();
    TermiosPort otherStation(sim.slavePath());
    ASSERT_TRUE(otherStation.open());
    TformSetNewPrimaryAddress form(bus);
    form.editNewPrimaryAddress->setText("7");
    form.radioButtonKnownPrimaryAddress->setChecked(true);
    form.editKnownPrimaryAddress->setText("5");
    form.cmChange();
    {
        ScaledClock clock(10.0);
        form.buttonSetAddress->click();
    }
    ASSERT_EQ(answers.shown.size(), 1);
    const QString text = answers.shown.at(0).text;
    EXPECT_TRUE(text.startsWith("Cannot open port: COM")) << text.toStdString();
    EXPECT_TRUE(text.endsWith(QStringLiteral(" is in use by another program (pid %1)").arg(::getpid()))) << text.toStdString();
    EXPECT_TRUE(sim.received().isEmpty());
    EXPECT_EQ(sim.meterState(0).primaryAddress, 5);
}

TEST(SetAddressTexts, Validation)
{
    for (const char *good : {"1", "250", "07", " 9"})
        EXPECT_TRUE(IsValidPrimaryText(QString::fromLatin1(good))) << good;
    for (const char *bad : {"0", "251", "", "x", "-1", "1.5"})
        EXPECT_FALSE(IsValidPrimaryText(QString::fromLatin1(bad))) << bad;
    for (const char *good : {"0", "1", "250", " 00"})
        EXPECT_TRUE(IsValidKnownPrimaryText(QString::fromLatin1(good))) << good;
    for (const char *bad : {"251", "", "x", "-1"})
        EXPECT_FALSE(IsValidKnownPrimaryText(QString::fromLatin1(bad))) << bad;
    EXPECT_TRUE(IsValidSecondaryText("00000123"));
    for (const char *bad : {"1234567", "123456789", "1234567A", "", " 1234567"})
        EXPECT_FALSE(IsValidSecondaryText(QString::fromLatin1(bad))) << bad;
    // The reason for a refused input; nothing while the field at fault is still empty.
    const struct {
        const char *newAddress;
        ConnectionKind kind;
        const char *known;
        const char *refusal;
    } refusals[] = {
        {"", ConnectionKind::OnlyOneDevice, "", ""},
        {"7", ConnectionKind::OnlyOneDevice, "", ""},
        {"251", ConnectionKind::OnlyOneDevice, "", "New primary address \"251\" is not a number from 1 to 250"},
        {"0", ConnectionKind::KnownPrimaryAddress, "5", "New primary address \"0\" is not a number from 1 to 250"},
        {"x", ConnectionKind::OnlyOneDevice, "", "New primary address \"x\" is not a number from 1 to 250"},
        {"7", ConnectionKind::KnownPrimaryAddress, "", ""},
        {"7", ConnectionKind::KnownPrimaryAddress, "300", "Known primary address \"300\" is not a number from 0 to 250"},
        // Most meters leave the factory at address 0.
        {"7", ConnectionKind::KnownPrimaryAddress, "0", ""},
        {"7", ConnectionKind::KnownPrimaryAddress, "-1", "Known primary address \"-1\" is not a number from 0 to 250"},
        {"7", ConnectionKind::KnownSecondaryAddress, "1234567", "Known secondary address \"1234567\" is not a number of 8 digits"},
        {"7", ConnectionKind::KnownSecondaryAddress, "12345678", ""},
    };
    for (const auto &c : refusals) {
        const QString known = QString::fromLatin1(c.known);
        EXPECT_EQ(SetAddressInputRefusal(QString::fromLatin1(c.newAddress), c.kind, known, known),
                  QString::fromLatin1(c.refusal))
            << c.newAddress << " " << c.known;
    }
    EXPECT_EQ(PrimaryAddressSetter::TimeOutFor(300), 4000);
    EXPECT_EQ(PrimaryAddressSetter::TimeOutFor(2400), 500);
}

class SetAddressFormTest : public ::testing::Test {
protected:
    TempDataFolder folder;
    TMBUS bus;
    ScriptedUi answers;
};

TEST_F(SetAddressFormTest, ValidationEnablesSetAndPortSettingsGoThroughTheSharedObject)
{
    IniFile settings(folder.path("Tallymere.ini"));
    settings.SetText("[Options]\nPort=3\nBaudrate=600\n[NET_001]\nName=Kept\n");
    TformSetNewPrimaryAddress form(bus);
    // Execute shows the form modally; the test closes it once it is up.
    QTimer::singleShot(0, &form, [&] {
        EXPECT_EQ(form.comboBoxPort->currentText(), "COM3");
        EXPECT_EQ(form.comboBoxSpeed->currentText(), "2400");
        EXPECT_EQ(form.windowTitle(), "Tools");
        EXPECT_FALSE(form.buttonSetAddress->isEnabled());

        struct Case { const char *newAddress; int kind; const char *known; bool enabled; };
        const Case cases[] = {
            {"7", 0, "", true}, {"0", 0, "", false}, {"251", 0, "", false}, {"x", 0, "", false},
            {"7", 1, "5", true}, {"7", 1, "0", true}, {"7", 1, "251", false}, {"7", 2, "12345678", true},
            {"7", 2, "1234567", false}, {"7", 2, "1234567A", false},
        };
        for (const Case &c : cases) {
            QRadioButton *radio = c.kind == 0 ? form.radioButtonOnlyOneDevice
                                  : c.kind == 1 ? form.radioButtonKnownPrimaryAddress
                                                : form.radioButtonKnownSecondaryAddress;
            radio->setChecked(true);
            (c.kind == 2 ? form.editKnownSecondaryAddress : form.editKnownPrimaryAddress)->setText(QString::fromLatin1(c.known));
            form.editNewPrimaryAddress->setText(QString::fromLatin1(c.newAddress));
            EXPECT_EQ(form.buttonSetAddress->isEnabled(), c.enabled) << c.newAddress << " " << c.known;
        }
        form.comboBoxSpeed->setCurrentIndex(0);
        form.comboBoxPort->setCurrentIndex(4);
        config_test::savePicture(form, "set_primary_address.png");

        // A new address outside 1 to 250 says why Set stays greyed; a valid one clears it.
        form.radioButtonOnlyOneDevice->setChecked(true);
        form.editNewPrimaryAddress->setText("251");
        const QString why = "New primary address \"251\" is not a number from 1 to 250";
        EXPECT_FALSE(form.buttonSetAddress->isEnabled());
        EXPECT_EQ(form.StatusBar1->currentMessage(), why);
        EXPECT_EQ(form.buttonSetAddress->toolTip(), why);
        config_test::savePicture(form, "set_primary_address_refused.png");
        form.editNewPrimaryAddress->setText("25");
        EXPECT_TRUE(form.buttonSetAddress->isEnabled());
        EXPECT_EQ(form.StatusBar1->currentMessage(), "");
        EXPECT_EQ(form.buttonSetAddress->toolTip(), "");
        form.reject();
    });
    form.Execute(&settings);

    EXPECT_EQ(settings.ReadInteger("Options", "Baudrate", 0), 300);
    EXPECT_EQ(settings.ReadInteger("Options", "Port", 0), 5);
    IniFile onDisk(folder.path("Tallymere.ini"));
    EXPECT_EQ(onDisk.ReadInteger("Options", "Baudrate", 0), 300);
    EXPECT_EQ(onDisk.ReadString("NET_001", "Name", ""), "Kept");
}

TEST_F(SetAddressFormTest, NoToTheConfirmationSendsNothing)
{
    IniFile settings(folder.path("Tallymere.ini"));
    TformSetNewPrimaryAddress form(bus);
    form.editNewPrimaryAddress->setText("9");
    answers.answers = {UiServices::AnswerNo};
    form.buttonSetAddressClick();
    ASSERT_EQ(answers.shown.size(), 2);
    EXPECT_EQ(answers.shown.at(0).text, "Are you sure you have only one device connected on MBus net?");
    EXPECT_EQ(answers.shown.at(0).icon, UiServices::Stop);
    EXPECT_EQ(answers.shown.at(1).text, "The new address has not been set");
    EXPECT_EQ(answers.shown.at(1).caption, "Setting address");
}

// A pasted text is no address either: the reason quotes only its start, and the form that
// grows to show the reason stays within the screen.
TEST_F(SetAddressFormTest, ALongRefusedInputKeepsTheReasonShortAndTheFormOnTheScreen)
{
    const QString pasted(500, QLatin1Char('7'));
    const QString refusal = SetAddressInputRefusal(pasted, ConnectionKind::OnlyOneDevice, QString(), QString());
    EXPECT_TRUE(refusal.startsWith("New primary address \"7777")) << refusal.toStdString();
    EXPECT_LT(refusal.size(), 100) << refusal.toStdString();

    IniFile settings(folder.path("Tallymere.ini"));
    TformSetNewPrimaryAddress form(bus);
    QTimer::singleShot(0, &form, [&] {
        form.radioButtonOnlyOneDevice->setChecked(true);
        form.editNewPrimaryAddress->setText(pasted);
        EXPECT_FALSE(form.buttonSetAddress->isEnabled());
        EXPECT_EQ(form.StatusBar1->currentMessage(), refusal);
        const QScreen *screen = form.screen();
        EXPECT_NE(screen, nullptr);
        EXPECT_LE(form.width(), screen ? screen->availableGeometry().width() : 0);
        // The status bar draws its message between 6 pixels from its left edge and 12 from
        // its right one: the grown form shows the whole reason.
        EXPECT_GE(form.StatusBar1->width() - 18, form.StatusBar1->fontMetrics().horizontalAdvance(refusal));
        config_test::savePicture(form, "set_primary_address_pasted.png");
        form.reject();
    });
    form.Execute(&settings);
}

} // namespace
