/*
 * Builds a modal list of nets and reports which one was picked. Prepare clears the list and
 * refills it through the FillNets callback. It keeps a vector of net numbers parallel to the rows,
 * so a row index maps back to its net number. Execute runs Prepare and then exec, and turns every
 * result other than Apply into Cancel. After Execute the caller reads SelectedIndex or
 * ChosenNetNumber; a double-click on a line closes the dialog as Apply, like the button.
 */
#include "station_app/dialogs/net_choice.h"

#include "common/lang.h"
#include "station_app/dialogs/dialog_parts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "station_app/dialogs/names.h"

namespace station_dialogs {

TformSelectionNet::TformSelectionNet(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("formSelectionNet"));
    captionTable = dialog_parts::MakeCaptionBand(this, "captionTable");
    listBoxNets = new QListWidget(this);
    listBoxNets->setObjectName(QStringLiteral("listBoxNets"));
    QHBoxLayout *buttons = dialog_parts::MakeApplyCancelRow(this, buttonApply, buttonCancel);
    connect(buttonApply, &QPushButton::clicked, this, [this]() { done(Apply); });
    connect(buttonCancel, &QPushButton::clicked, this, [this]() { done(Cancel); });
    connect(listBoxNets, &QListWidget::itemDoubleClicked, this, [this]() { done(Apply); });

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(captionTable);
    layout->addWidget(listBoxNets, 1);
    layout->addLayout(buttons);
    resize(420, 340);
    TranslateForm();
}

QString TformSelectionNet::NetLine(int netNumber, const QString &name)
{
    // Example: net 7 named North gives 18 blanks followed by "007 - North"; a number above 999
    // prints with all its digits, such as "1234 - ".
    return QString(18, QLatin1Char(' ')) + QString::asprintf("%03i - ", netNumber) + name;
}

void TformSelectionNet::ClearNets()
{
    listBoxNets->clear();
    // m_numbers must stay parallel to the rows; clearing only one of the two would map rows to the
    // wrong net numbers.
    m_numbers.clear();
}

void TformSelectionNet::AddNet(int netNumber, const QString &name)
{
    listBoxNets->addItem(NetLine(netNumber, name));
    m_numbers.push_back(netNumber);
}

void TformSelectionNet::TranslateForm()
{
    setWindowTitle(Translate("Selection of the Net"));
    buttonApply->setText(Translate("Apply"));
    buttonCancel->setText(Translate("Cancel"));
}

void TformSelectionNet::Prepare(const QString &header)
{
    // Translated at every opening, so a language chosen meanwhile reaches these texts.
    TranslateForm();
    ClearNets();
    // With no FillNets set the list stays empty, no row is selected and ChosenNetNumber returns
    // -1.
    if (FillNets) {
        for (const auto &net : FillNets())
            AddNet(net.first, net.second);
    }
    captionTable->setText(header);
    listBoxNets->setCurrentRow(listBoxNets->count() > 0 ? 0 : -1);
}

int TformSelectionNet::Execute(const QString &header)
{
    Prepare(header);
    const int result = exec();
    // Escape or closing by the window frame rejects with 0, which is reported as Cancel like the
    // Cancel button's 2.
    return result == Apply ? Apply : Cancel;
}

int TformSelectionNet::SelectedIndex() const
{
    return listBoxNets->currentRow();
}

int TformSelectionNet::ChosenNetNumber() const
{
    const int index = SelectedIndex();
    // The bounds check covers no selection (-1) and rows put into the public listBoxNets without
    // AddNet, which have no number.
    return index >= 0 && index < static_cast<int>(m_numbers.size()) ? m_numbers[static_cast<size_t>(index)] : -1;
}

} // namespace station_dialogs
