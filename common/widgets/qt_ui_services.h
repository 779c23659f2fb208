// The Qt implementation of the message boxes, questions, input boxes and file and print
// dialogs of common/ui_services.h; the window programs install it at start-up.
#pragma once
#include "common/ui_services.h"

#include "common/widgets/names.h"

class QWidget;

namespace common_widgets {

class QtUiServices : public UiServices {
public:
    Answer messageBox(const QString &text, const QString &caption, Buttons buttons,
                      Icon icon) override;
    bool inputQuery(const QString &caption, const QString &prompt, QString &value) override;
    QString openFileName(const QString &caption, const QString &folder, const QString &filter,
                         const QString &defaultExt) override;
    QString saveFileName(const QString &caption, const QString &folder, const QString &filter,
                         const QString &defaultExt, bool confirmOverwrite) override;
    bool choosePrinter(QPrinter &printer) override;
    // Converts "ZIP Backup File|*.zip" to Qt's "ZIP Backup File (*.zip)".
    static QString qtFilter(const QString &filter);
};

// Makes the Qt implementation the default of AppUi() (and the current one).
void InstallQtUi();
// The window that dialogs are centred on (may be null).
void SetUiParent(QWidget *parent);
QWidget *UiParent();

} // namespace common_widgets
