// A plain list of the configured nets for "Read selected net": the user picks one line.
#pragma once
#include <QString>
#include <utility>
#include <vector>

class QWidget;

using NetChoiceList = std::vector<std::pair<int, QString>>;   // net number, name

// The chosen line (an index into `nets`), or -1 when cancelled or nothing was chosen.
int ChooseNetFromList(QWidget *parent, const QString &caption, const NetChoiceList &nets);

// One line of the list: "NET_001  Boiler room".
QString NetChoiceLine(int netNumber, const QString &name);
