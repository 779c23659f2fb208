/*
 * Sets a meter's primary address over a serial line. Text checks decide whether an input is
 * accepted and, when it is refused, give a reason that fits the form. The dialog builds its
 * widgets in code, reads port and speed from the "Options" section, and on every edit or radio
 * click rebuilds m_request and enables or disables Set. A click hands the request to
 * PrimaryAddressSetter, which reopens the port with the request's settings, calls SndNkeFiveTries,
 * pauses, sends the change by one of three routes and closes the port again. A busy flag keeps the
 * dialog from closing, and a second setting from starting, while the bus runs.
 */
#include "station_app/dialogs/set_primary_address.h"

#include "common/clock.h"
#include "common/ini_file.h"
#include "common/lang.h"
#include "common/ui_services.h"
#include "mbus/frames.h"
#include "mbus/port_names.h"
#include "mbus/transactions.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QDebug>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStatusBar>
#include <QVBoxLayout>
#include <algorithm>
#include <exception>

#include "station_app/dialogs/names.h"

namespace station_dialogs {

namespace {

// The order matters: combo index 0, 1, 2 means 300, 2400, 9600 in both ShowPortSettings and
// comboBoxSpeedChange.
const int Speeds[] = {300, 2400, 9600};

// A whole number that `valid` takes.
bool IsAddressText(const QString &text, bool (*valid)(int))
{
    // Trimmed text must convert as a whole: " 5 " gives 5, while "", "5a" or a value beyond int
    // fail before `valid` is asked.
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    return ok && valid(value);
}

} // namespace

bool IsValidPrimaryText(const QString &text)
{
    // The new address and the known one are checked by different functions,
    // IsValidNewPrimaryAddress and IsValidPrimaryAddress.
    return IsAddressText(text, IsValidNewPrimaryAddress);
}

bool IsValidKnownPrimaryText(const QString &text)
{
    return IsAddressText(text, IsValidPrimaryAddress);
}

bool IsValidSecondaryText(const QString &text)
{
    // Exactly eight ASCII digits with no trimming: "00012345" passes, " 1234567" and "1234567"
    // fail.
    if (text.size() != 8)
        return false;
    for (QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    return true;
}

// Returns the first refusal in this order: new address, then the known address of the selected
// kind only. Blank fields are not refused here; cmChange keeps Set disabled for them. An empty
// result means nothing is refused.
QString SetAddressInputRefusal(const QString &newAddress, ConnectionKind kind, const QString &knownPrimary,
                               const QString &knownSecondary)
{
    // Only the start of a long input (a pasted text): the field shows it whole, and the
    // reason must fit the form.
    constexpr qsizetype QuotedLength = 12;
    const auto quoted = [](const QString &text) {
        // A 20-character input shows its first 11 characters plus an ellipsis, which makes 12
        // inside the quotes.
        const QString shown = text.size() > QuotedLength ? text.left(QuotedLength - 1) + QChar(0x2026) : text;
        return QLatin1Char('"') + shown + QLatin1Char('"');
    };
    if (!newAddress.trimmed().isEmpty() && !IsValidPrimaryText(newAddress))
        return TranslateFormat("New primary address %s is not a number from 1 to 250", quoted(newAddress));
    if (kind == ConnectionKind::KnownPrimaryAddress && !knownPrimary.trimmed().isEmpty()
        && !IsValidKnownPrimaryText(knownPrimary))
        return TranslateFormat("Known primary address %s is not a number from 0 to 250", quoted(knownPrimary));
    // Unlike the other fields this one is not trimmed, so a field holding only spaces is refused.
    if (kind == ConnectionKind::KnownSecondaryAddress && !knownSecondary.isEmpty()
        && !IsValidSecondaryText(knownSecondary))
        return TranslateFormat("Known secondary address %s is not a number of 8 digits", quoted(knownSecondary));
    return QString();
}

std::uint16_t PrimaryAddressSetter::TimeOutFor(int speed)
{
    // 300 baud gets a timeout of 4000, and every other speed gets 500.
    return speed == 300 ? 4000 : 500;
}

PrimaryAddressSetter::Result PrimaryAddressSetter::SetAddress(const SetAddressRequest &request)
{
    // Closing first means a port left open with other settings is always reopened with this
    // request's port, speed and timeout.
    m_bus.Close();
    m_bus.SetPort(request.port);
    m_bus.SetBaudrate(request.speed);
    m_bus.SetTimeout(TimeOutFor(request.speed));
    m_bus.CommandPause = TransmitPauseMs;
    // Fails before any traffic, so the caller can report a port problem apart from a meter that
    // did not answer.
    if (!m_bus.Open())
        return Result::PortNotOpened;
    bool set = false;
    // An exception from the bus is logged and counts as NotSet; the port is closed on both paths.
    try {
        set = setAddress(request);
    } catch (const std::exception &e) {
        qWarning() << "SetAddress:" << e.what();
    }
    m_bus.Close();
    return set ? Result::Set : Result::NotSet;
}

bool PrimaryAddressSetter::setAddress(const SetAddressRequest &request)
{
    // The cast value is used only after the range check below has passed.
    const auto newAddress = static_cast<std::uint8_t>(request.newAddress);
    if (!IsValidNewPrimaryAddress(request.newAddress))
        return false;
    switch (request.kind) {
    case ConnectionKind::OnlyOneDevice:
        // This route reaches the meter without knowing its address, which is why the dialog first
        // asks whether only one device is connected.
        if (!SndNkeFiveTries(m_bus, MBusLink::BroadcastAddress, m_status))
            return false;
        AppClock().sleepMs(SetPauseMs);
        if (!m_bus.SetPrimaryAddressBroadcast(newAddress))
            return false;
        // The acknowledgement of the frame at 254 says nothing about the new address, but
        // arriving late it would be taken for the answer there: wait for it and drop it.
        m_bus.WaitAck();
        m_bus.Flush();
        // Only the meter itself, asked at its new address, can say that it took it.
        return SndNkeFiveTries(m_bus, request.newAddress, m_status);
    case ConnectionKind::KnownPrimaryAddress:
        // Checked again here because SetAddress accepts any request, not only the ones cmChange
        // built.
        if (!IsValidPrimaryAddress(request.knownPrimaryAddress)
            || !SndNkeFiveTries(m_bus, request.knownPrimaryAddress, m_status))
            return false;
        AppClock().sleepMs(SetPauseMs);
        return m_bus.SetPrimaryAddress(static_cast<std::uint8_t>(request.knownPrimaryAddress), newAddress);
    case ConnectionKind::KnownSecondaryAddress:
        if (!IsValidSecondaryText(request.secondaryAddress))
            return false;
        // The secondary address must be stored on the link before the call at
        // FirstSecondaryListAddress; the change is then sent to SelectedAddress.
        m_bus.SecondaryAddress = request.secondaryAddress;
        if (!SndNkeFiveTries(m_bus, FirstSecondaryListAddress, m_status))
            return false;
        AppClock().sleepMs(SetPauseMs);
        return m_bus.SetPrimaryAddress(MBusLink::SelectedAddress, newAddress);
    }
    // Reached only for a value outside the three kinds.
    return false;
}

TformSetNewPrimaryAddress::TformSetNewPrimaryAddress(TMBUS &bus, QWidget *parent)
    : QDialog(parent), m_bus(bus)
{
    setObjectName(QStringLiteral("formSetNewPrimaryAddress"));
    cmCreate();
}

void TformSetNewPrimaryAddress::cmCreate()
{
    // Returns QWidget*, hence the static_casts back to each widget's own type.
    auto named = [](QWidget *w, const char *name) {
        w->setObjectName(QString::fromLatin1(name));
        return w;
    };
    captionTable = static_cast<QLabel *>(named(new QLabel(this), "captionTable"));
    captionTable->setAutoFillBackground(true);
    captionTable->setStyleSheet(QStringLiteral("background-color: #2f4f7f; color: white; font-weight: bold; padding: 6px;"));
    labelSerialPort = static_cast<QLabel *>(named(new QLabel(this), "labelSerialPort"));
    labelSpeed = static_cast<QLabel *>(named(new QLabel(this), "labelSpeed"));
    labelNewPrimaryAddress = static_cast<QLabel *>(named(new QLabel(this), "labelNewPrimaryAddress"));
    comboBoxPort = static_cast<QComboBox *>(named(new QComboBox(this), "comboBoxPort"));
    // Item i reads COM(MinPortNumber+i); the code maps ports to items as port - 1 and items to
    // ports as index + 1.
    for (int n = MinPortNumber; n <= MaxPortNumber; ++n)
        comboBoxPort->addItem(QString::asprintf("COM%i", n));
    comboBoxSpeed = static_cast<QComboBox *>(named(new QComboBox(this), "comboBoxSpeed"));
    for (int s : Speeds)
        comboBoxSpeed->addItem(QString::number(s));
    editNewPrimaryAddress = static_cast<QLineEdit *>(named(new QLineEdit(this), "editNewPrimaryAddress"));
    groupBoxTypeOfConnection = static_cast<QGroupBox *>(named(new QGroupBox(this), "groupBoxTypeOfConnection"));
    radioButtonOnlyOneDevice =
        static_cast<QRadioButton *>(named(new QRadioButton(groupBoxTypeOfConnection), "radioButtonOnlyOneDevice"));
    radioButtonKnownPrimaryAddress = static_cast<QRadioButton *>(
        named(new QRadioButton(groupBoxTypeOfConnection), "radioButtonKnownPrimaryAddress"));
    radioButtonKnownSecondaryAddress = static_cast<QRadioButton *>(
        named(new QRadioButton(groupBoxTypeOfConnection), "radioButtonKnownSecondaryAddress"));
    editKnownPrimaryAddress =
        static_cast<QLineEdit *>(named(new QLineEdit(groupBoxTypeOfConnection), "editKnownPrimaryAddress"));
    editKnownSecondaryAddress =
        static_cast<QLineEdit *>(named(new QLineEdit(groupBoxTypeOfConnection), "editKnownSecondaryAddress"));
    // The dialog opens on the only-one-device route.
    radioButtonOnlyOneDevice->setChecked(true);
    buttonSetAddress = static_cast<QPushButton *>(named(new QPushButton(this), "buttonSetAddress"));
    buttonSetAddress->setDefault(true);
    // Set starts disabled; the cmChange call in Execute enables it once the inputs are accepted.
    buttonSetAddress->setEnabled(false);
    buttonCancel = static_cast<QPushButton *>(named(new QPushButton(this), "buttonCancel"));
    StatusBar1 = static_cast<QStatusBar *>(named(new QStatusBar(this), "StatusBar1"));
    StatusBar1->setSizeGripEnabled(false);

    auto *group = new QGridLayout(groupBoxTypeOfConnection);
    group->addWidget(radioButtonOnlyOneDevice, 0, 0, 1, 2);
    group->addWidget(radioButtonKnownPrimaryAddress, 1, 0);
    group->addWidget(editKnownPrimaryAddress, 1, 1);
    group->addWidget(radioButtonKnownSecondaryAddress, 2, 0);
    group->addWidget(editKnownSecondaryAddress, 2, 1);

    auto *grid = new QGridLayout;
    grid->addWidget(labelSerialPort, 0, 0);
    grid->addWidget(comboBoxPort, 0, 1);
    grid->addWidget(labelSpeed, 1, 0);
    grid->addWidget(comboBoxSpeed, 1, 1);
    grid->addWidget(labelNewPrimaryAddress, 2, 0);
    grid->addWidget(editNewPrimaryAddress, 2, 1);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(buttonSetAddress);
    buttons->addWidget(buttonCancel);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(captionTable);
    layout->addLayout(grid);
    layout->addWidget(groupBoxTypeOfConnection);
    layout->addLayout(buttons);
    layout->addWidget(StatusBar1);

    // Every slot catches what it can raise: an exception must not leave a slot.
    auto guarded = [](const char *name, auto handler) {
        // The handler is copied into the returned closure, so it lives as long as the connection.
        return [name, handler]() {
            try {
                handler();
            } catch (const std::exception &e) {
                qWarning() << name << e.what();
            }
        };
    };
    connect(comboBoxPort, &QComboBox::currentIndexChanged, this,
            guarded("comboBoxPortChange", [this] { comboBoxPortChange(); }));
    connect(comboBoxSpeed, &QComboBox::currentIndexChanged, this,
            guarded("comboBoxSpeedChange", [this] { comboBoxSpeedChange(); }));
    // Every edit and radio click reruns cmChange, so the button, its tip and m_request follow the
    // inputs.
    for (QLineEdit *edit : {editNewPrimaryAddress, editKnownPrimaryAddress, editKnownSecondaryAddress})
        connect(edit, &QLineEdit::textChanged, this, guarded("cmChange", [this] { cmChange(); }));
    for (QRadioButton *radio : {radioButtonOnlyOneDevice, radioButtonKnownPrimaryAddress, radioButtonKnownSecondaryAddress})
        connect(radio, &QRadioButton::clicked, this, guarded("cmChange", [this] { cmChange(); }));
    connect(buttonSetAddress, &QPushButton::clicked, this,
            guarded("buttonSetAddressClick", [this] { buttonSetAddressClick(); }));
    // reject goes through the overridden done, so port and speed are saved on Cancel too, and
    // Cancel does nothing while busy.
    connect(buttonCancel, &QPushButton::clicked, this, &QDialog::reject);
    // Focusing a known-address field checks its radio button before the user types.
    editKnownPrimaryAddress->installEventFilter(this);
    editKnownSecondaryAddress->installEventFilter(this);
}

bool TformSetNewPrimaryAddress::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::FocusIn) {
        if (watched == editKnownPrimaryAddress)
            cmEnterPrimaryAddress();
        else if (watched == editKnownSecondaryAddress)
            cmEnterSecondaryAddress();
    }
    // The event is still passed on, so the field receives focus as usual.
    return QDialog::eventFilter(watched, event);
}

int TformSetNewPrimaryAddress::Execute(IniFile *settings)
{
    // Settings may be null: port 1 and 2400 baud are used, and nothing is saved.
    m_settings = settings;
    LoadPortSettings();
    TranslateForm();
    ShowPortSettings();
    // cmChange runs once before exec so Set, its tip and the status bar match the inputs shown at
    // first.
    cmChange();
    return exec();
}

void TformSetNewPrimaryAddress::LoadPortSettings()
{
    m_port = m_settings ? m_settings->ReadInteger(QStringLiteral("Options"), QStringLiteral("Port"), 1) : 1;
    // Out-of-range values fall back: port 0 becomes 1, and speed 4800 becomes 2400.
    if (m_port < MinPortNumber || m_port > MaxPortNumber)
        m_port = 1;
    m_speed = m_settings ? m_settings->ReadInteger(QStringLiteral("Options"), QStringLiteral("Baudrate"), 2400) : 2400;
    if (m_speed != 300 && m_speed != 9600)
        m_speed = 2400;
}

void TformSetNewPrimaryAddress::ShowPortSettings()
{
    // setCurrentIndex fires the combo handlers, which overwrite m_port and m_speed from the
    // combos; the copies put the loaded values back afterwards.
    const int port = m_port;
    const int speed = m_speed;
    comboBoxPort->setCurrentIndex(port - 1);
    comboBoxSpeed->setCurrentIndex(speed == 300 ? 0 : speed == 9600 ? 2 : 1);
    m_port = port;
    m_speed = speed;
}

bool TformSetNewPrimaryAddress::SavePortSettings()
{
    if (!m_settings)
        return false;
    m_settings->WriteInteger(QStringLiteral("Options"), QStringLiteral("Port"), m_port);
    m_settings->WriteInteger(QStringLiteral("Options"), QStringLiteral("Baudrate"), m_speed);
    // The result of UpdateFile is returned, but done ignores it.
    return m_settings->UpdateFile();
}

void TformSetNewPrimaryAddress::done(int result)
{
    // While the bus runs, no result ends the dialog: Cancel, Escape and any other call to done do
    // nothing.
    if (m_busy)
        return;
    try {
        // Port and speed are saved however the dialog ends; a save failure is logged and the
        // dialog still closes.
        SavePortSettings();
    } catch (const std::exception &e) {
        qWarning() << "cmClose:" << e.what();
    }
    QDialog::done(result);
}

void TformSetNewPrimaryAddress::closeEvent(QCloseEvent *event)
{
    if (m_busy) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void TformSetNewPrimaryAddress::TranslateForm()
{
    setWindowTitle(Translate("Tools"));
    captionTable->setText(Translate("Set new primary address"));
    labelSerialPort->setText(Translate("Port"));
    labelSpeed->setText(Translate("Speed"));
    groupBoxTypeOfConnection->setTitle(Translate("Type of connection"));
    radioButtonOnlyOneDevice->setText(Translate("Only one connected device on MBus net"));
    radioButtonKnownPrimaryAddress->setText(Translate("Known primary address"));
    radioButtonKnownSecondaryAddress->setText(Translate("Known secondary address"));
    labelNewPrimaryAddress->setText(Translate("New primary address"));
    buttonSetAddress->setText(Translate("Set Address"));
    buttonCancel->setText(Translate("Cancel"));
}

void TformSetNewPrimaryAddress::comboBoxPortChange()
{
    // An empty combo gives index -1, which max turns into port 1.
    m_port = std::max(comboBoxPort->currentIndex() + 1, 1);
}

void TformSetNewPrimaryAddress::comboBoxSpeedChange()
{
    const int index = comboBoxSpeed->currentIndex();
    // Any index outside 0 to 2, such as -1 for an empty combo, falls back to 2400.
    m_speed = index >= 0 && index < 3 ? Speeds[index] : 2400;
}

void TformSetNewPrimaryAddress::cmEnterPrimaryAddress()
{
    radioButtonKnownPrimaryAddress->setChecked(true);
    cmChange();
}

void TformSetNewPrimaryAddress::cmEnterSecondaryAddress()
{
    radioButtonKnownSecondaryAddress->setChecked(true);
    cmChange();
}

void TformSetNewPrimaryAddress::cmChange()
{
    // Disabled first, so each early return below leaves Set disabled.
    buttonSetAddress->setEnabled(false);
    // A refused input says why, in the status bar and as the greyed button's tip.
    const ConnectionKind kind = radioButtonOnlyOneDevice->isChecked()         ? ConnectionKind::OnlyOneDevice
                                : radioButtonKnownPrimaryAddress->isChecked() ? ConnectionKind::KnownPrimaryAddress
                                                                              : ConnectionKind::KnownSecondaryAddress;
    const QString refusal = SetAddressInputRefusal(editNewPrimaryAddress->text(), kind, editKnownPrimaryAddress->text(),
                                                   editKnownSecondaryAddress->text());
    buttonSetAddress->setToolTip(refusal);
    if (!refusal.isEmpty()) {
        StatusBar1->showMessage(refusal);
        // The narrow form grows until the reason can be read whole, in any language, but no
        // wider than the screen. The status bar draws its message between 6 pixels from its
        // left edge and 12 from its right one.
        constexpr int MessageMargin = 18;
        // width() minus the bar's width is the dialog's own margin: with a 300 px reason, a 320 px
        // dialog and a 300 px bar, wanted is 300 + 18 + 20 = 338.
        int wanted = StatusBar1->fontMetrics().horizontalAdvance(refusal) + MessageMargin
                     + (width() - StatusBar1->width());
        // With no screen known, no cap applies.
        if (const QScreen *shown = screen())
            wanted = std::min(wanted, shown->availableGeometry().width());
        // The form only grows here; it never shrinks back.
        if (width() < wanted)
            resize(wanted, height());
    } else if (!m_refusalShown.isEmpty() && StatusBar1->currentMessage() == m_refusalShown)
        StatusBar1->clearMessage();
    // Remembered so the next accepted input clears only its own reason, not a status text the
    // setter wrote.
    m_refusalShown = refusal;
    // A blank new address has no refusal text but still stops here, leaving Set disabled.
    if (!IsValidPrimaryText(editNewPrimaryAddress->text()))
        return;
    // m_request keeps values typed for other kinds; only the fields of the chosen kind are
    // updated.
    m_request.newAddress = editNewPrimaryAddress->text().trimmed().toInt();
    if (radioButtonOnlyOneDevice->isChecked()) {
        m_request.kind = ConnectionKind::OnlyOneDevice;
    } else if (radioButtonKnownPrimaryAddress->isChecked()) {
        if (!IsValidKnownPrimaryText(editKnownPrimaryAddress->text()))
            return;
        m_request.kind = ConnectionKind::KnownPrimaryAddress;
        m_request.knownPrimaryAddress = editKnownPrimaryAddress->text().trimmed().toInt();
    } else {
        if (!IsValidSecondaryText(editKnownSecondaryAddress->text()))
            return;
        m_request.kind = ConnectionKind::KnownSecondaryAddress;
        m_request.secondaryAddress = editKnownSecondaryAddress->text();
    }
    buttonSetAddress->setEnabled(true);
}

void TformSetNewPrimaryAddress::buttonSetAddressClick()
{
    // Port and speed are taken at click time from the last combo choices.
    m_request.port = m_port;
    m_request.speed = m_speed;
    // Only the broadcast route asks first; answering No reports that nothing was set, without
    // touching the bus.
    if (m_request.kind == ConnectionKind::OnlyOneDevice
        && AppUi().messageBox(TranslateCStr("Are you sure you have only one device connected on MBus net?"),
                              TranslateCStr("Confirmation"), UiServices::YesNo, UiServices::Stop)
               != UiServices::AnswerYes) {
        AppUi().messageBox(TranslateCStr("The new address has not been set"), TranslateCStr("Setting address"));
        StatusBar1->showMessage(QString());
        return;
    }
    if (m_busy)
        return;
    // The bus waits let window messages run: a second click would start a second setting on
    // the same line, which closes the port under the first and makes it report a failure
    // although the meter took its new address.
    m_busy = true;
    buttonSetAddress->setEnabled(false);
    buttonCancel->setEnabled(false);
    // The destructor runs on every return below, including the port failure and any exception, so
    // the busy flag is cleared, Cancel comes back and cmChange decides Set again.
    struct Done {
        TformSetNewPrimaryAddress *form;
        ~Done()
        {
            form->m_busy = false;
            form->buttonCancel->setEnabled(true);
            form->cmChange();
        }
    } finish{this};
    PrimaryAddressSetter setter(m_bus);
    // Repainting at once shows each status while SetAddress is still running.
    setter.setStatusSink([this](const QString &text) {
        StatusBar1->showMessage(text);
        StatusBar1->repaint();
    });
    const PrimaryAddressSetter::Result result = setter.SetAddress(m_request);
    if (result == PrimaryAddressSetter::Result::PortNotOpened) {
        // Why: a line that another program holds names that program, so the operator knows
        // what to wait for.
        const QString reason = PortFailureReason(m_bus.Comm, true);
        AppUi().messageBox(reason.isEmpty() ? TranslateCStr("Cannot open port")
                                            : TranslateCStr("Cannot open port") + QStringLiteral(": ") + reason,
                           TranslateCStr("Set Address"));
        return;
    }
    // NotSet covers a meter that did not answer, a request that failed its checks, and a caught
    // exception.
    if (result == PrimaryAddressSetter::Result::Set)
        AppUi().messageBox(TranslateFormat("The new address has been set to %i", m_request.newAddress),
                           TranslateCStr("Setting address"));
    else
        AppUi().messageBox(TranslateCStr("The new address has not been set"), TranslateCStr("Setting address"));
    // The status line is cleared only after the result box has been closed.
    StatusBar1->showMessage(QString());
}

} // namespace station_dialogs
