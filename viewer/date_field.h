// The date fields of the viewer's time filter: a date picker whose typed text is taken as
// typed. The picker's own typing edits one section at a time, so "20.1.2026" typed over the
// whole text came out as another day; here digits and dots go into the text as a plain
// edit, and the text is read when the typing ends (Enter, another key, the focus leaving).
#pragma once
#include <QDateEdit>

#include "viewer/names.h"

namespace viewer {

class DateField : public QDateEdit {
    Q_OBJECT
public:
    explicit DateField(const QDate &date, QWidget *parent = nullptr);

    // A typed text as a date: day.month.year with one or two digits for day and month and
    // four for the year (blanks around it allowed); an invalid date for anything else and
    // for impossible dates (31.2.2026).
    static QDate ParseTyped(const QString &text);
    // Whether the field holds typed text not taken yet.
    bool typing() const { return m_typing; }
    // Takes the typed text: a date is set, anything else is refused (the field goes back
    // to its date and says so). True when there was nothing to take or it was taken.
    bool takeTyped();

signals:
    // The typed text was no date (the field shows its former date again).
    void refused(const QString &text);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    QValidator::State validate(QString &text, int &pos) const override;
    QDateTime dateTimeFromText(const QString &text) const override;

private:
    void markRefused(bool on);
    bool m_typing = false;
};

} // namespace viewer
