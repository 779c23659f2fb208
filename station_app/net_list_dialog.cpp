#include "station_app/net_list_dialog.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QVBoxLayout>

QString NetChoiceLine(int netNumber, const QString &name)
{
    return QString::asprintf("NET_%03i", netNumber) + QStringLiteral("  ") + name;
}

int ChooseNetFromList(QWidget *parent, const QString &caption, const NetChoiceList &nets)
{
    QDialog dialog(parent);
    dialog.setWindowTitle(caption);
    auto *layout = new QVBoxLayout(&dialog);
    auto *prompt = new QLabel(caption, &dialog);
    auto *list = new QListWidget(&dialog);
    list->setObjectName(QStringLiteral("listNets"));
    for (const auto &net : nets)
        list->addItem(NetChoiceLine(net.first, net.second));
    if (!nets.empty())
        list->setCurrentRow(0);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    layout->addWidget(prompt);
    layout->addWidget(list, 1);
    layout->addWidget(buttons);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    QObject::connect(list, &QListWidget::itemDoubleClicked, &dialog, &QDialog::accept);
    dialog.resize(360, 300);
    if (dialog.exec() != QDialog::Accepted)
        return -1;
    const int row = list->currentRow();
    return row >= 0 && row < static_cast<int>(nets.size()) ? row : -1;
}
