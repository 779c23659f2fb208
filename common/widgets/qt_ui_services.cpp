/*
 * Implements UiServices with Qt's standard dialogs, each one opened modally over the window last
 * given to SetUiParent. g_parent is a QPointer: once that window is destroyed, UiParent returns
 * null and the dialogs open without a parent. File filters in "description|patterns" pairs pass
 * through qtFilter before any file dialog sees them.
 */
#include "common/widgets/qt_ui_services.h"

#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>
#include <QStringList>

#include "common/widgets/names.h"

namespace common_widgets {

namespace {
QPointer<QWidget> g_parent;
}

void InstallQtUi()
{
    // The function-local static is built on the first call and lives until the program ends, so
    // the pointer handed to SetDefaultUi stays valid and later calls reuse the same object.
    static QtUiServices qtUi;
    SetDefaultUi(&qtUi);
    SetAppUi(nullptr);
}

void SetUiParent(QWidget *parent)
{
    g_parent = parent;
}

QWidget *UiParent()
{
    return g_parent.data();
}

UiServices::Answer QtUiServices::messageBox(const QString &text, const QString &caption,
                                            Buttons buttons, Icon icon)
{
    QMessageBox box(UiParent());
    box.setWindowTitle(caption);
    box.setText(text);
    switch (icon) {
    case Information: box.setIcon(QMessageBox::Information); break;
    case Warning: box.setIcon(QMessageBox::Warning); break;
    case Error: box.setIcon(QMessageBox::Critical); break;
    case Question: box.setIcon(QMessageBox::Question); break;
    case NoIcon: break;
    }
    switch (buttons) {
    case Ok: box.setStandardButtons(QMessageBox::Ok); break;
    case YesNo: box.setStandardButtons(QMessageBox::Yes | QMessageBox::No); break;
    case OkCancel: box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel); break;
    case YesNoCancel:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        break;
    }
    // Yes, No and Cancel map to their answers, and any other result, Ok included, becomes
    // AnswerOk.
    switch (box.exec()) {
    case QMessageBox::Yes: return AnswerYes;
    case QMessageBox::No: return AnswerNo;
    case QMessageBox::Cancel: return AnswerCancel;
    default: return AnswerOk;
    }
}

bool QtUiServices::inputQuery(const QString &caption, const QString &prompt, QString &value)
{
    bool ok = false;
    const QString text = QInputDialog::getText(UiParent(), caption, prompt, QLineEdit::Normal,
                                               value, &ok);
    // On cancel, value keeps the text the caller passed in.
    if (ok)
        value = text;
    return ok;
}

QString QtUiServices::qtFilter(const QString &filter)
{
    // A filter without '|' is taken to be in Qt's format already.
    if (!filter.contains('|'))
        return filter;
    const QStringList parts = filter.split('|');
    QStringList out;
    // The parts are read in description/pattern pairs, and a trailing description without patterns
    // is dropped: "ZIP|*.zip;*.z|All|*.*" becomes "ZIP (*.zip *.z);;All (*.*)".
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        const QString patterns = QString(parts[i + 1]).replace(';', ' ');
        // A description that already names its patterns ("HTML soubory (*.htm)") keeps
        // them once.
        if (parts[i].endsWith("(" + patterns + ")"))
            out << parts[i];
        else
            out << parts[i] + " (" + patterns + ")";
    }
    return out.join(";;");
}

static QString withDefaultExt(QString name, const QString &ext)
{
    // "backup" with "zip" or ".zip" becomes "backup.zip", while "a.txt", an empty name or an empty
    // extension pass unchanged.
    if (!name.isEmpty() && !ext.isEmpty() && QFileInfo(name).suffix().isEmpty())
        name += (ext.startsWith('.') ? "" : ".") + ext;
    return name;
}

QString QtUiServices::openFileName(const QString &caption, const QString &folder,
                                   const QString &filter, const QString &defaultExt)
{
    Q_UNUSED(defaultExt);
    return QFileDialog::getOpenFileName(UiParent(), caption, folder, qtFilter(filter));
}

QString QtUiServices::saveFileName(const QString &caption, const QString &folder,
                                   const QString &filter, const QString &defaultExt,
                                   bool confirmOverwrite)
{
    // The dialog adds the default extension itself, so its overwrite question is asked
    // about the name that will be written: "backup" typed over an existing
    // "backup.conf.zip" must not replace it unasked. A native dialog would ask about the
    // typed name only, and the extension would come after the question.
    QFileDialog dialog(UiParent(), caption, folder, qtFilter(filter));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setOption(QFileDialog::DontConfirmOverwrite, !confirmOverwrite);
    dialog.setDefaultSuffix(defaultExt);
    if (dialog.exec() != QDialog::Accepted)
        return QString();
    const QStringList chosen = dialog.selectedFiles();
    // An accepted dialog with no selection yields an empty string.
    return chosen.isEmpty() ? QString() : withDefaultExt(chosen.first(), defaultExt);
}

bool QtUiServices::choosePrinter(QPrinter &printer)
{
    QPrintDialog dialog(&printer, UiParent());
    // The dialog sets up printer in place, and the result is true only when it is accepted.
    return dialog.exec() == QDialog::Accepted;
}

} // namespace common_widgets
