#include "viewer/date_field.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QRegularExpression>
#include <QSignalBlocker>

#include "viewer/names.h"

namespace viewer {

namespace {

// What typing may leave on the way to a date: up to two digits, a dot, up to two digits,
// a dot, up to four digits.
const QRegularExpression &partialDate()
{
    static const QRegularExpression pattern(QStringLiteral("^\\s*\\d{0,2}(\\.\\d{0,2}(\\.\\d{0,4})?)?\\s*$"));
    return pattern;
}

const QRegularExpression &wholeDate()
{
    static const QRegularExpression pattern(QStringLiteral("^\\s*(\\d{1,2})\\.(\\d{1,2})\\.(\\d{4})\\s*$"));
    return pattern;
}

bool isTypingKey(const QKeyEvent *event)
{
    if (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    if (event->key() == Qt::Key_Backspace || event->key() == Qt::Key_Delete)
        return true;
    const QString text = event->text();
    return text.size() == 1 && (text[0].isDigit() || text[0] == QLatin1Char('.'));
}

} // namespace

DateField::DateField(const QDate &date, QWidget *parent) : QDateEdit(date, parent)
{
    lineEdit()->installEventFilter(this);
    // A date set any way (the calendar, the arrows) ends the mark of a refused one.
    connect(this, &QDateEdit::dateChanged, this, [this]() { markRefused(false); });
}

QDate DateField::ParseTyped(const QString &text)
{
    const QRegularExpressionMatch match = wholeDate().match(text);
    if (!match.hasMatch())
        return QDate();
    return QDate(match.captured(3).toInt(), match.captured(2).toInt(), match.captured(1).toInt());
}

bool DateField::takeTyped()
{
    if (!m_typing)
        return true;
    m_typing = false;
    const QString text = lineEdit()->text();
    const QDate typed = ParseTyped(text);
    if (typed.isValid() && typed >= minimumDate() && typed <= maximumDate()) {
        markRefused(false);
        setDate(typed);
        // The same date as before sets no new text: the typed form goes.
        lineEdit()->setText(textFromDateTime(dateTime()));
        return true;
    }
    lineEdit()->setText(textFromDateTime(dateTime()));
    markRefused(true);
    emit refused(text.trimmed());
    return false;
}

void DateField::markRefused(bool on)
{
    // Visible where the user looks: the field turns red until the next good date.
    setStyleSheet(on ? QStringLiteral("QDateEdit { background: #ffd0d0; }") : QString());
}

void DateField::keyPressEvent(QKeyEvent *event)
{
    if (isTypingKey(event)) {
        // A plain edit of the text: the picker's own parts must not see it, or they take
        // the text apart section by section while it is typed.
        const QSignalBlocker blocker(lineEdit());
        QLineEdit *edit = lineEdit();
        m_typing = true;
        if (event->key() == Qt::Key_Backspace)
            edit->backspace();
        else if (event->key() == Qt::Key_Delete)
            edit->del();
        else
            edit->insert(event->text());
        edit->update();
        event->accept();
        return;
    }
    if (m_typing) {
        const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
        const bool taken = takeTyped();
        // Enter after a refused text only refuses it.
        if (enter && !taken) {
            event->accept();
            return;
        }
    }
    QDateEdit::keyPressEvent(event);
}

void DateField::focusOutEvent(QFocusEvent *event)
{
    takeTyped();
    QDateEdit::focusOutEvent(event);
}

bool DateField::eventFilter(QObject *watched, QEvent *event)
{
    // A click into the text while typing would let the picker's parts read it first.
    if (watched == lineEdit() && m_typing && event->type() == QEvent::MouseButtonPress)
        takeTyped();
    return QDateEdit::eventFilter(watched, event);
}

QValidator::State DateField::validate(QString &text, int &pos) const
{
    if (!m_typing)
        return QDateEdit::validate(text, pos);
    if (!partialDate().match(text).hasMatch())
        return QValidator::Invalid;
    const QDate typed = ParseTyped(text);
    return typed.isValid() ? QValidator::Acceptable : QValidator::Intermediate;
}

QDateTime DateField::dateTimeFromText(const QString &text) const
{
    const QDate typed = ParseTyped(text);
    if (typed.isValid())
        return QDateTime(typed, QTime(0, 0));
    return QDateEdit::dateTimeFromText(text);
}

} // namespace viewer
