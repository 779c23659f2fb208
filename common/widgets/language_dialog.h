// The language chooser: a small modal dialog with one radio button and one name per
// language of the language table. The station's and the viewer's language menus use it.
#pragma once
#include <QDialog>
#include <vector>

#include "common/widgets/names.h"

class QLabel;
class QPushButton;
class QRadioButton;

namespace common_widgets {

// The dialog holds this many languages; a longer table shows its first entries.
constexpr int MaxDialogLanguages = 25;

class LanguageDialog : public QDialog {
    Q_OBJECT
public:
    // Built from LanguageCount, LanguageNames and CurrentLanguage at construction.
    explicit LanguageDialog(QWidget *owner = nullptr);

    int languageCount() const { return static_cast<int>(m_radios.size()); }
    QRadioButton *radio(int index) const;
    QLabel *nameLabel(int index) const;
    QPushButton *okButton() const { return m_ok; }
    QPushButton *cancelButton() const { return m_cancel; }
    // The language that Ok would choose.
    int chosenLanguage(int current) const;

private:
    std::vector<QRadioButton *> m_radios;
    std::vector<QLabel *> m_labels;
    QPushButton *m_ok = nullptr;
    QPushButton *m_cancel = nullptr;
};

// The highest selected index, or current when none is selected.
int ChosenLanguage(const std::vector<bool> &selected, int current);

// Shows the chooser modally. Ok: CurrentLanguage := the selected language, true.
// Cancel or closing: false, CurrentLanguage unchanged. Neither reloads nor saves.
bool ShowLanguageDialog(QWidget *owner);

} // namespace common_widgets
