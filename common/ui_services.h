// Message boxes, questions, input boxes and file dialogs behind one interface, so plain
// classes and tests can run without clicks. The window programs install the Qt implementation.
#pragma once
#include <QString>

class QPrinter;

namespace common {

class UiServices {
public:
    enum Icon { NoIcon, Information, Warning, Error, Question, Stop = Error };
    enum Buttons { Ok, YesNo, OkCancel, YesNoCancel };
    enum Answer { AnswerOk, AnswerYes, AnswerNo, AnswerCancel };

    virtual ~UiServices() = default;
    virtual Answer messageBox(const QString &text, const QString &caption,
                              Buttons buttons = Ok, Icon icon = NoIcon) = 0;
    // Input box: false when cancelled.
    virtual bool inputQuery(const QString &caption, const QString &prompt, QString &value) = 0;
    // File dialogs: empty when cancelled. filter is "Description|*.ext|..." or Qt style.
    virtual QString openFileName(const QString &caption, const QString &folder,
                                 const QString &filter, const QString &defaultExt) = 0;
    virtual QString saveFileName(const QString &caption, const QString &folder,
                                 const QString &filter, const QString &defaultExt,
                                 bool confirmOverwrite) = 0;
    // The printer choice: false when cancelled. Without a dialog the printer is taken as
    // it is set.
    virtual bool choosePrinter(QPrinter &printer);
};

// Without a window system nobody can answer a box: texts go to standard error, questions
// are answered No (or Cancel) and input and file dialogs are cancelled. The programs install
// the Qt implementation at start-up (common/widgets/qt_ui_services.h).
class HeadlessUiServices : public UiServices {
public:
    // echo false: the caller has already written the text where it belongs.
    explicit HeadlessUiServices(bool echo = true) : m_echo(echo) {}
    Answer messageBox(const QString &text, const QString &caption, Buttons buttons,
                      Icon icon) override;
    bool inputQuery(const QString &caption, const QString &prompt, QString &value) override;
    QString openFileName(const QString &caption, const QString &folder, const QString &filter,
                         const QString &defaultExt) override;
    QString saveFileName(const QString &caption, const QString &folder, const QString &filter,
                         const QString &defaultExt, bool confirmOverwrite) override;

private:
    bool m_echo;
};

UiServices &AppUi();
void SetAppUi(UiServices *ui);   // nullptr restores the default implementation
// The implementation SetAppUi(nullptr) returns to; nullptr restores the headless one.
void SetDefaultUi(UiServices *ui);

} // namespace common
