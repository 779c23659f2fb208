/*
 * Tests the language dialog against the global language table (LanguageCount, LanguageNames,
 * CurrentLanguage): its layout, the cap on shown languages, the rule for the chosen index and what
 * OK, Cancel and closing do. LanguageTable swaps a test's table into those globals and puts the
 * old one back when it goes out of scope. runDialog reaches the modal dialog that
 * ShowLanguageDialog opens through a zero-delay timer, which fires only once the dialog's own
 * event loop runs.
 */
#include "common/lang.h"
#include "common/widgets/language_dialog.h"
#include "support/qt_print.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

using namespace common_widgets;

namespace {

// Sets up a language table for one test and puts the old one back afterwards.
class LanguageTable {
public:
    // Copies all 100 name slots before overwriting them. Names past the hundredth still count in
    // LanguageCount but are not copied, and `current` is stored without any range check.
    explicit LanguageTable(const QStringList &names, int current)
        : m_count(LanguageCount), m_current(CurrentLanguage)
    {
        for (int i = 0; i < 100; ++i)
            m_names[i] = LanguageNames[i];
        LanguageCount = static_cast<int>(names.size());
        for (int i = 0; i < LanguageCount && i < 100; ++i)
            LanguageNames[i] = names[i];
        CurrentLanguage = current;
    }
    // Restores the count, the current index and every slot, so a test that changes CurrentLanguage
    // through the dialog does not leak that change into the next test.
    ~LanguageTable()
    {
        LanguageCount = m_count;
        CurrentLanguage = m_current;
        for (int i = 0; i < 100; ++i)
            LanguageNames[i] = m_names[i];
    }

private:
    int m_count;
    int m_current;
    QString m_names[100];
};

// Runs ShowLanguageDialog and acts on the open dialog from inside its modal loop.
bool runDialog(const std::function<void(LanguageDialog &)> &act)
{
    bool acted = false;
    // The lambda captures by reference; this is sound because ShowLanguageDialog blocks in its
    // modal loop until the dialog closes. If the active modal widget is no LanguageDialog, `acted`
    // stays false and the check after the call fails.
    QTimer::singleShot(0, [&] {
        auto *dialog = qobject_cast<LanguageDialog *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        acted = true;
        act(*dialog);
    });
    const bool result = ShowLanguageDialog(nullptr);
    EXPECT_TRUE(acted);
    return result;
}

}  // namespace

TEST(LanguageDialog, LayoutFollowsTheNumberOfLanguages)
{
    LanguageTable table({"English", "Čeština", "Deutsch"}, 1);
    LanguageDialog dialog;
    EXPECT_EQ(dialog.windowTitle(), "Language");
    EXPECT_EQ(dialog.width(), 200);
    EXPECT_EQ(dialog.height(), 150);
    ASSERT_EQ(dialog.languageCount(), 3);
    for (int i = 0; i < 3; ++i) {
        // Rows are 20 px apart from a margin of 8, with the name label 20 px to the right of its
        // radio; the third row (i = 2) has its radio at (8, 48) and its label at (28, 48).
        EXPECT_EQ(dialog.radio(i)->geometry().topLeft(), QPoint(8, i * 20 + 8));
        EXPECT_TRUE(dialog.radio(i)->text().isEmpty());
        EXPECT_EQ(dialog.radio(i)->isChecked(), i == 1);
        EXPECT_EQ(dialog.nameLabel(i)->geometry().topLeft(), QPoint(28, i * 20 + 8));
        EXPECT_TRUE(dialog.nameLabel(i)->font().bold());
    }
    EXPECT_EQ(dialog.nameLabel(1)->text(), "Čeština");
    EXPECT_EQ(dialog.okButton()->text(), "Ok");
    EXPECT_EQ(dialog.cancelButton()->text(), "Cancel");
    EXPECT_EQ(dialog.okButton()->geometry().top(), 80);
    EXPECT_EQ(dialog.okButton()->geometry().left(), 8);
    EXPECT_EQ(dialog.cancelButton()->geometry().top(), 80);
    // The 8 px margin plus the OK button's width plus an 8 px gap.
    EXPECT_EQ(dialog.cancelButton()->geometry().left(), dialog.okButton()->width() + 16);
    EXPECT_EQ(dialog.radio(3), nullptr);
    EXPECT_EQ(dialog.radio(-1), nullptr);
}

TEST(LanguageDialog, ALongTableShowsItsFirstTwentyFiveLanguages)
{
    QStringList names;
    for (int i = 0; i < 40; ++i)
        names << QString("Language %1").arg(i);
    LanguageTable table(names, 30);
    LanguageDialog dialog;
    EXPECT_EQ(dialog.languageCount(), MaxDialogLanguages);
    // The height is count × 20 + 90; three languages give 3 × 20 + 90 = 150, the height checked in
    // the test above.
    EXPECT_EQ(dialog.height(), MaxDialogLanguages * 20 + 90);
    for (int i = 0; i < dialog.languageCount(); ++i)
        EXPECT_FALSE(dialog.radio(i)->isChecked());
    EXPECT_EQ(dialog.chosenLanguage(30), 30);
}

TEST(LanguageDialog, ChosenLanguageIsTheHighestSelectedIndex)
{
    // The highest selected index wins even over the current one: {true, false, true} with current
    // 1 gives 2. No selection, or an empty list, keeps the current index.
    struct Case { std::vector<bool> selected; int current; int expected; } const cases[] = {
        {{false, true, false}, 0, 1},
        {{true, false, true}, 1, 2},
        {{false, false, false}, 1, 1},
        {{}, 4, 4},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ChosenLanguage(c.selected, c.current), c.expected);
}

TEST(LanguageDialog, OkWithoutChangeKeepsTheLanguageAndReturnsTrue)
{
    LanguageTable table({"English", "Čeština"}, 1);
    EXPECT_TRUE(runDialog([](LanguageDialog &d) { d.okButton()->click(); }));
    EXPECT_EQ(CurrentLanguage, 1);
}

TEST(LanguageDialog, OkTakesTheSelectedLanguage)
{
    LanguageTable table({"English", "Čeština", "Deutsch"}, 1);
    EXPECT_TRUE(runDialog([](LanguageDialog &d) {
        d.radio(0)->click();
        EXPECT_FALSE(d.radio(1)->isChecked());  // one group: selecting one clears the others
        d.okButton()->click();
    }));
    EXPECT_EQ(CurrentLanguage, 0);
}

TEST(LanguageDialog, CancelOrClosingKeepsTheLanguage)
{
    LanguageTable table({"English", "Čeština"}, 1);
    EXPECT_FALSE(runDialog([](LanguageDialog &d) {
        d.radio(0)->click();
        d.cancelButton()->click();
    }));
    EXPECT_EQ(CurrentLanguage, 1);
    EXPECT_FALSE(runDialog([](LanguageDialog &d) {
        d.radio(0)->click();
        // Rejecting directly takes the same path as the close box: the call returns false and
        // CurrentLanguage stays 1 although radio 0 was clicked.
        d.reject();  // the window's close box
    }));
    EXPECT_EQ(CurrentLanguage, 1);
}
