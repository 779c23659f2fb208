// The one exception type of the programs: an operation that cannot go on carries a
// translated text to the handler that started it.
#pragma once
#include <QString>
#include <stdexcept>

namespace common {

class OperationError : public std::runtime_error {
public:
    explicit OperationError(const QString &text)
        : std::runtime_error(text.toStdString()), m_text(text) {}
    const QString &text() const { return m_text; }

private:
    QString m_text;
};

} // namespace common
