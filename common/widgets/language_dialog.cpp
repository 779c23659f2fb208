/*
 * Builds a fixed-size modal chooser with one radio button and one bold name label per entry of the
 * language table, and turns the checked button back into a language index. ShowLanguageDialog
 * constructs the dialog, runs it modally and writes CurrentLanguage only when Ok is pressed.
 * chosenLanguage copies the radios' checked states into a vector and lets ChosenLanguage pick the
 * index, so that rule can be used without any widgets.
 */
#include "common/widgets/language_dialog.h"
#include "common/lang.h"

#include <QButtonGroup>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <algorithm>

#include "common/widgets/names.h"

namespace common_widgets {

namespace {

constexpr int kRowHeight = 20;
constexpr int kButtonWidth = 75;
constexpr int kButtonHeight = 25;

QFont nameFont(const QWidget *base)
{
    // Any font of the platform shows every script; the character-set numbers of the
    // language table do not pick a font here.
    QFont font = base->font();
    font.setPointSize(9);
    font.setBold(true);
    return font;
}

}  // namespace

int ChosenLanguage(const std::vector<bool> &selected, int current)
{
    // Scans from the last index down, so the highest checked entry wins: {false, true, true} gives
    // 2, and all false gives current back.
    for (int i = static_cast<int>(selected.size()) - 1; i >= 0; --i) {
        if (selected[static_cast<size_t>(i)])
            return i;
    }
    return current;
}

LanguageDialog::LanguageDialog(QWidget *owner) : QDialog(owner)
{
    setWindowTitle(QStringLiteral("Language"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint
                   | Qt::WindowCloseButtonHint);
    // A negative LanguageCount gives no rows, and a table of 30 entries gives 25 rows.
    const int count = std::clamp(LanguageCount, 0, MaxDialogLanguages);
    auto *group = new QButtonGroup(this);
    group->setExclusive(true);
    const QFont font = nameFont(this);
    for (int i = 0; i < count; ++i) {
        auto *radio = new QRadioButton(this);
        radio->setGeometry(8, i * kRowHeight + 8, 20, kRowHeight);
        // When CurrentLanguage lies outside 0..count-1, no radio starts checked, and Ok then keeps
        // the current language.
        radio->setChecked(i == CurrentLanguage);
        // The button's id in the group is its index in the language table, and the exclusive group
        // unchecks the others.
        group->addButton(radio, i);
        m_radios.push_back(radio);

        auto *label = new QLabel(LanguageNames[i], this);
        label->setGeometry(28, i * kRowHeight + 8, 180, kRowHeight);
        label->setFont(font);
        m_labels.push_back(label);
    }
    // Rows run from y 8 down to count*20+8, so the buttons sit 12 px below the last row: with 3
    // languages they are at y 80.
    const int buttonTop = count * kRowHeight + 20;
    m_ok = new QPushButton(QStringLiteral("Ok"), this);
    m_ok->setFont(font);
    m_ok->setGeometry(8, buttonTop, kButtonWidth, kButtonHeight);
    m_ok->setDefault(true);
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_cancel->setFont(font);
    m_cancel->setGeometry(kButtonWidth + 16, buttonTop, kButtonWidth, kButtonHeight);
    connect(m_ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);

    // With 3 languages the height is 150, which leaves room below the buttons that end at y 105.
    setFixedSize(200, count * kRowHeight + 90);
    // Without a primary screen the dialog keeps the position Qt gives it.
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect desktop = screen->availableGeometry();
        move(desktop.center() - rect().center());
    }
}

QRadioButton *LanguageDialog::radio(int index) const
{
    if (index < 0 || index >= languageCount())
        return nullptr;
    return m_radios[static_cast<size_t>(index)];
}

QLabel *LanguageDialog::nameLabel(int index) const
{
    if (index < 0 || index >= static_cast<int>(m_labels.size()))
        return nullptr;
    return m_labels[static_cast<size_t>(index)];
}

int LanguageDialog::chosenLanguage(int current) const
{
    std::vector<bool> selected;
    selected.reserve(m_radios.size());
    for (const QRadioButton *radio : m_radios)
        selected.push_back(radio->isChecked());
    return ChosenLanguage(selected, current);
}

bool ShowLanguageDialog(QWidget *owner)
{
    LanguageDialog dialog(owner);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    // A language is written back only after Ok, so Cancel or closing the dialog leaves
    // CurrentLanguage as it was.
    CurrentLanguage = dialog.chosenLanguage(CurrentLanguage);
    return true;
}

} // namespace common_widgets
