// TformSelectionNet: the choice of one configured net, for "Read selected net" of the main
// window and for moving devices to another net in the device editor.
#pragma once
#include <QDialog>
#include <QString>
#include <functional>
#include <utility>
#include <vector>

#include "station_app/dialogs/names.h"

class QLabel;
class QListWidget;
class QPushButton;

namespace station_dialogs {

using NetChoiceList = std::vector<std::pair<int, QString>>;   // net number, name

class TformSelectionNet : public QDialog {
    Q_OBJECT
public:
    enum Result { Apply = 1, Cancel = 2 };

    explicit TformSelectionNet(QWidget *parent = nullptr);

    QLabel *captionTable = nullptr;
    QListWidget *listBoxNets = nullptr;
    QPushButton *buttonApply = nullptr;
    QPushButton *buttonCancel = nullptr;

    // Fills the list with the station's nets (the main window's FillNetChoice), in
    // NetTable order, so line i stands for entry i of NetTable.
    std::function<NetChoiceList()> FillNets;

    // Fills the list, shows `header`, selects the first line and shows the dialog
    // modally: Apply (1) or Cancel (2).
    int Execute(const QString &header);
    // Everything Execute does before the dialog is shown.
    void Prepare(const QString &header);

    void ClearNets();
    void AddNet(int netNumber, const QString &name);
    // The selected line (-1 when none) and the number of its net (-1 when none).
    int SelectedIndex() const;
    int ChosenNetNumber() const;
    void TranslateForm();

    // One line of the list: 18 blanks, "%03i - " and the name.
    static QString NetLine(int netNumber, const QString &name);

private:
    std::vector<int> m_numbers;
};

} // namespace station_dialogs
