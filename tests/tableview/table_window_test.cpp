// Rowlook's window: start-up messages, caption, the drawn lines, scrolling and Esc.
#include "tableview/table_window.h"

#include "support/qt_print.h"
#include "support/process_memory.h"
#include "support/screenshots.h"
#include "support/scripted_ui.h"

#include <QApplication>
#include <QClipboard>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QTest>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>
#include <ostream>
#include <vector>

using namespace test_support;
using namespace tableview;

namespace {

const QString kUsage = QStringLiteral("Použití programu: Rowlook soubor");

QString writeFile(const QTemporaryDir &dir, const QByteArray &bytes,
                  const QString &name = QStringLiteral("table.csv"))
{
    const QString path = dir.filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
    return path;
}

void press(QWidget *target, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QKeyEvent event(QEvent::KeyPress, key, modifiers);
    QApplication::sendEvent(target, &event);
}

struct ArgumentCase {
    const char *name;
    QStringList arguments;
};

void PrintTo(const ArgumentCase &c, std::ostream *os)
{
    *os << c.name;
}

class WrongArguments : public ::testing::TestWithParam<ArgumentCase> {};

}

TEST_P(WrongArguments, ShowUsageAndFail)
{
    ScriptedUi ui;
    TMainF window;
    EXPECT_FALSE(window.CmCreate(GetParam().arguments));
    ASSERT_EQ(ui.shown.size(), 1);
    EXPECT_EQ(ui.shown[0].text, kUsage);
    EXPECT_EQ(ui.shown[0].caption, "Rowlook");
    EXPECT_EQ(window.windowTitle(), "Prohlížení");
}

INSTANTIATE_TEST_SUITE_P(Rowlook, WrongArguments,
                         ::testing::Values(ArgumentCase{"None", {}},
                                           ArgumentCase{"Two", {"a.csv", "b.csv"}}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(RowlookWindow, FileThatCannotBeOpenedShowsItsName)
{
    QTemporaryDir dir;
    ScriptedUi ui;
    TMainF window;
    const QString missing = dir.filePath("missing.csv");
    EXPECT_FALSE(window.CmCreate({missing}));
    ASSERT_EQ(ui.shown.size(), 1);
    EXPECT_EQ(ui.shown[0].text, "Soubor nelze otevřít: " + missing);
}

// A window that has opened a file and is shown.
class OpenedWindow : public ::testing::Test {
protected:
    void openAndShow(const QByteArray &bytes)
    {
        path = writeFile(dir, bytes);
        ASSERT_TRUE(window.CmCreate({path}));
        EXPECT_TRUE(ui.shown.isEmpty());
        EXPECT_EQ(window.windowTitle(), "Prohlížení " + path);
        window.show();
        QApplication::processEvents();
    }

    QTemporaryDir dir;
    ScriptedUi ui;
    TMainF window;
    QString path;
};

TEST_F(OpenedWindow, ShowsTheFileInAlignedColumns)
{
    openAndShow("a\tbb\r\nccc\td\r\n");
    EXPECT_EQ(window.ColumnWidths(), (std::vector<qint64>{3, 2}));
    EXPECT_EQ(window.Edit1->visibleText(0, 0, 9), "a    bb  ");
    EXPECT_EQ(window.Edit1->visibleText(1, 0, 9), "ccc  d   ");
    EXPECT_GT(window.Edit1->paintCount(), 0);
    SaveScreenshot(window, "rowlook_window.png");
}

// A line of a million fields: the view finds and decodes only the fields it shows.
TEST_F(OpenedWindow, ShowsTheFarEndOfALineOfAMillionFields)
{
    openAndShow(QByteArray(1000000, '\t') + "end\nx\n");
    const qint64 last = window.table().columnStart(1000000);
    EXPECT_EQ(last, 2000001);   // column 0 is as wide as "x"
    EXPECT_EQ(window.Edit1->visibleText(0, last - 2, 7), "  end  ");
    EXPECT_EQ(window.Edit1->visibleText(1, 0, 4), "x   ");
    window.Edit1->horizontalScrollBar()->setValue(window.Edit1->horizontalScrollBar()->maximum());
    QApplication::processEvents();
    EXPECT_GT(window.Edit1->paintCount(), 0);
}

TEST_F(OpenedWindow, EmptyFileGivesAnEmptyWindowWithTheName)
{
    openAndShow("");
    EXPECT_EQ(window.table().lineCount(), 0);
    EXPECT_EQ(window.Edit1->verticalScrollBar()->maximum(), 0);
    EXPECT_EQ(window.Edit1->visibleText(0, 0, 4), "    ");
}

TEST(RowlookWindow, LinesBeyondTheLimitAreCountedInTheCaption)
{
    QTemporaryDir dir;
    ScriptedUi ui;
    const QString path = writeFile(dir, "a\nb\nc\n");
    TMainF window(nullptr, 2);
    ASSERT_TRUE(window.CmCreate({path}));
    EXPECT_EQ(window.windowTitle(), "Prohlížení " + path + " 2 řádků.");
}

// The view draws only the characters on screen; far to the right of a long line and
// far down a long file it must draw what the padded line holds there.
TEST_F(OpenedWindow, ScrolledViewDrawsThePaddedLine)
{
    QByteArray bytes;
    for (int i = 0; i < 500; ++i) {
        bytes += QByteArray::number(i) + "\t" + QByteArray(i % 7, 'x') + "\t"
            + QByteArray(3000 + i, 'y') + "\tend" + QByteArray::number(i) + "\n";
    }
    openAndShow(bytes);
    TableView *view = window.Edit1;
    const qint64 width = window.table().displayWidth();
    EXPECT_EQ(view->horizontalScrollBar()->maximum(), width - view->visibleColumns());
    EXPECT_EQ(view->verticalScrollBar()->maximum(), 500 - view->visibleLines());

    press(view, Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(view->firstLine(), 500 - view->visibleLines());
    press(view, Qt::Key_End);
    EXPECT_EQ(view->firstColumn(), width - view->visibleColumns());
    press(view, Qt::Key_Home);
    EXPECT_EQ(view->firstColumn(), 0);
    press(view, Qt::Key_PageUp);
    EXPECT_EQ(view->firstLine(), 500 - 2 * view->visibleLines());

    for (qint64 line : {qint64(0), qint64(123), qint64(499)}) {
        const QString padded = window.table().displayLine(line);
        for (qint64 from : {qint64(0), qint64(7), qint64(3005), width - 20}) {
            EXPECT_EQ(view->visibleText(line, from, 40), padded.mid(from, 40).leftJustified(40))
                << "line " << line << " from " << from;
        }
    }
    press(view, Qt::Key_End);
    EXPECT_FALSE(view->grab().isNull());
}

TEST_F(OpenedWindow, EscEndsWithZeroOtherKeysScroll)
{
    std::vector<int> exits;
    window.setExitHandler([&](int code) { exits.push_back(code); });
    QByteArray bytes;
    for (int i = 0; i < 200; ++i)
        bytes += "line\t" + QByteArray::number(i) + "\n";
    openAndShow(bytes);

    press(window.Edit1, Qt::Key_A);
    press(window.Edit1, Qt::Key_PageDown);
    EXPECT_TRUE(exits.empty());
    EXPECT_GT(window.Edit1->firstLine(), 0);

    press(window.Edit1, Qt::Key_Escape);
    EXPECT_EQ(exits, std::vector<int>{0});
}

// Without a replaced exit handler Esc ends the program's event loop, whose result is the
// exit code of Rowlook's main.
TEST_F(OpenedWindow, EscEndsTheEventLoopWithZero)
{
    openAndShow("a\tb\n");
    QTimer esc;
    esc.setSingleShot(true);
    QObject::connect(&esc, &QTimer::timeout, [&] { press(window.Edit1, Qt::Key_Escape); });
    esc.start(0);
    // Only a safety net against a hang; the Esc above ends the loop long before.
    QTimer safety;
    safety.setSingleShot(true);
    QObject::connect(&safety, &QTimer::timeout, [] { QCoreApplication::exit(3); });
    safety.start(30000);
    EXPECT_EQ(QApplication::exec(), 0);
}

// Like the read-only text control it stands for, the view selects and copies: the mouse,
// Shift with the caret keys, Ctrl+A and Ctrl+C; the copy holds the lines as drawn.
TEST_F(OpenedWindow, SelectsAndCopiesLikeAReadOnlyTextControl)
{
    openAndShow("a\tbb\r\nccc\td\r\n");
    TableView *view = window.Edit1;
    QClipboard *clipboard = QGuiApplication::clipboard();
    clipboard->setText("before");

    press(view, Qt::Key_C, Qt::ControlModifier);   // nothing selected: nothing copied
    EXPECT_EQ(clipboard->text(), "before");

    press(view, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(view->selectedText(), "a    bb  \nccc  d   ");
    press(view, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(clipboard->text(), "a    bb  \nccc  d   ");

    // The caret back to the start, then Shift+Right three times and Shift+Down.
    press(view, Qt::Key_Up);
    press(view, Qt::Key_Home, Qt::ShiftModifier);
    press(view, Qt::Key_Left);
    EXPECT_FALSE(view->hasSelection());
    for (int i = 0; i < 3; ++i)
        press(view, Qt::Key_Right, Qt::ShiftModifier);
    EXPECT_EQ(view->selectedText(), "a  ");
    press(view, Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_EQ(view->selectedText(), "a    bb  \nccc");
    press(view, Qt::Key_End, Qt::ShiftModifier);
    EXPECT_EQ(view->selectedText(), "a    bb  \nccc  d   ");

    // A mouse drag over "bb" of the first line.
    const QFontMetricsF metrics(view->font());
    const qreal w = metrics.horizontalAdvance(QLatin1Char('0'));
    const int y = int(metrics.height() / 2);
    const auto x = [&](int column) { return int(2 + column * w + w / 4); };
    QTest::mousePress(view->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(x(5), y));
    QTest::mouseMove(view->viewport(), QPoint(x(7), y));
    QMouseEvent move(QEvent::MouseMove, QPointF(x(7), y), view->viewport()->mapToGlobal(QPointF(x(7), y)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &move);
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(x(7), y));
    EXPECT_EQ(view->selectedText(), "bb");
    press(view, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(clipboard->text(), "bb");
    EXPECT_FALSE(window.grab().isNull());
}

// The messages of a file that cannot be shown; a file cut while it is read says so.
TEST(RowlookMessages, OpenFailuresSayWhatHappened)
{
    EXPECT_EQ(OpenFailureText("f.csv", TableFile::OpenError::CannotOpen), "Soubor nelze otevřít: f.csv");
    EXPECT_EQ(OpenFailureText("/dev/zero", TableFile::OpenError::NotRegularFile),
              "Soubor nelze otevřít: /dev/zero\nNení to obyčejný soubor.");
    EXPECT_EQ(OpenFailureText("f.csv", TableFile::OpenError::Shrank), "Soubor se během čtení zkrátil: f.csv");
}

// A huge single line (zeros a crash left) is shown cut: the window's memory stays bounded
// and its caption says which line was cut.
TEST_F(OpenedWindow, AHugeLineIsShownCutInBoundedMemory)
{
    const qint64 huge = qint64(64) << 20;
    path = writeFile(dir, "a\tb\r\n");
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::Append));
        ASSERT_TRUE(file.write(QByteArray(1 << 20, 'x')));
        ASSERT_TRUE(file.resize(huge));
        ASSERT_TRUE(file.seek(huge));
        file.write("\r\nc\td\r\n");
    }
    if (!ResetPeakMemory())
        GTEST_SKIP() << "the peak resident memory cannot be reset here";
    const long before = ProcessStatusKb("VmRSS:");
    ASSERT_TRUE(window.CmCreate({path}));
    window.show();
    QApplication::processEvents();
    EXPECT_EQ(window.Edit1->visibleText(1, 0, 3), "xxx");
    EXPECT_EQ(window.Edit1->visibleText(1, TableFile::MaxLineBytes - 1, 2), QString::fromUtf8("x\u2026"));
    EXPECT_EQ(window.windowTitle(), "Prohlížení " + path + " Zkrácené řádky (delší než 1 MB): 1, první je řádek 2.");
    const long peak = ProcessStatusKb("VmHWM:");
    ASSERT_GT(before, 0);
    EXPECT_LT(peak - before, 48 * 1024) << "peak memory grew by " << peak - before << " KiB";
}
