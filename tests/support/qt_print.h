// Lets GoogleTest print QString values in failure messages.
#pragma once
#include <QString>
#include <ostream>

void PrintTo(const QString &text, std::ostream *os);
