// The set-new-primary-address tool of the main window's Tools menu: gives one meter a new
// primary address over the bus, reaching it as the only meter on the line, by its current
// primary address or by its secondary address. PrimaryAddressSetter does the bus work;
// TformSetNewPrimaryAddress is the thin form around it.
#pragma once
#include "mbus/bus.h"
#include "mbus/transactions.h"

#include <QDialog>
#include <QString>

#include "station_app/dialogs/names.h"

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QStatusBar;

namespace common { class IniFile; }

namespace station_dialogs {

// An integer from 1 to 250: an address a meter can be given.
bool IsValidPrimaryText(const QString &text);
// An integer from 0 to 250: an address a meter can have (most leave the factory with 0).
bool IsValidKnownPrimaryText(const QString &text);
// Exactly 8 characters, each '0' to '9'.
bool IsValidSecondaryText(const QString &text);

enum class ConnectionKind { OnlyOneDevice, KnownPrimaryAddress, KnownSecondaryAddress };

// Why the typed input cannot set an address ("New primary address \"251\" is not a number
// from 1 to 250"), for the status bar and the Set button's tip; empty when it can, and while
// the field at fault is still empty (nothing typed yet is no mistake).
QString SetAddressInputRefusal(const QString &newAddress, ConnectionKind kind, const QString &knownPrimary,
                               const QString &knownSecondary);

struct SetAddressRequest {
    int port = 1;
    int speed = 2400;
    ConnectionKind kind = ConnectionKind::OnlyOneDevice;
    int newAddress = 1;
    int knownPrimaryAddress = 0;
    QString secondaryAddress;
};

class PrimaryAddressSetter {
public:
    enum class Result { Set, NotSet, PortNotOpened };

    // Pause between reaching the meter and the set-address frame.
    static constexpr int SetPauseMs = 333;
    // Transmit pause of the tool, whatever the last user of the bus object left there.
    static constexpr int TransmitPauseMs = 50;

    explicit PrimaryAddressSetter(TMBUS &bus) : m_bus(bus) {}
    void setStatusSink(StatusSink sink) { m_status = std::move(sink); }

    // Opens the port, reaches the meter (five tries), sends the set-address frame and closes
    // the port. The broadcast form gets no answer, so the meter is asked at its new address
    // afterwards (SND_NKE, five tries): Set only when it acknowledges there.
    Result SetAddress(const SetAddressRequest &request);

    // Answer time-out of the tool: 500 ms, 4000 ms at 300 bit/s.
    static std::uint16_t TimeOutFor(int speed);

private:
    bool setAddress(const SetAddressRequest &request);

    TMBUS &m_bus;
    StatusSink m_status;
};

class TformSetNewPrimaryAddress : public QDialog {
    Q_OBJECT
public:
    explicit TformSetNewPrimaryAddress(TMBUS &bus, QWidget *parent = nullptr);

    // The port and speed live in the station's settings object (section Options), the same
    // object the main window saves, so its next save keeps them.
    int Execute(IniFile *settings);
    void LoadPortSettings();
    void ShowPortSettings();
    bool SavePortSettings();
    void TranslateForm();

    void comboBoxPortChange();
    void comboBoxSpeedChange();
    void cmChange();
    void cmEnterPrimaryAddress();
    void cmEnterSecondaryAddress();
    void buttonSetAddressClick();

    int port() const { return m_port; }
    int speed() const { return m_speed; }
    // The request the current input makes (valid once buttonSetAddress is enabled).
    const SetAddressRequest &request() const { return m_request; }

    QLabel *captionTable = nullptr;
    QLabel *labelSerialPort = nullptr;
    QLabel *labelSpeed = nullptr;
    QLabel *labelNewPrimaryAddress = nullptr;
    QComboBox *comboBoxPort = nullptr;
    QComboBox *comboBoxSpeed = nullptr;
    QLineEdit *editNewPrimaryAddress = nullptr;
    QGroupBox *groupBoxTypeOfConnection = nullptr;
    QRadioButton *radioButtonOnlyOneDevice = nullptr;
    QRadioButton *radioButtonKnownPrimaryAddress = nullptr;
    QRadioButton *radioButtonKnownSecondaryAddress = nullptr;
    QLineEdit *editKnownPrimaryAddress = nullptr;
    QLineEdit *editKnownSecondaryAddress = nullptr;
    QPushButton *buttonSetAddress = nullptr;
    QPushButton *buttonCancel = nullptr;
    QStatusBar *StatusBar1 = nullptr;

    bool Busy() const { return m_busy; }

protected:
    // While the address is being set, Esc, Cancel and the close box wait for the end.
    void done(int result) override;
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void cmCreate();

    TMBUS &m_bus;
    IniFile *m_settings = nullptr;
    int m_port = 1;
    int m_speed = 2400;
    SetAddressRequest m_request;
    bool m_busy = false;
    // The refusal the status bar shows, so that valid input clears only that text.
    QString m_refusalShown;
};

} // namespace station_dialogs
