// The eliding label: a long text is cut to the label's width and never widens its layout;
// the whole text stays the label's text.
#include "common/widgets/elided_label.h"

#include "support/qt_print.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QWidget>
#include <gtest/gtest.h>

using namespace common_widgets;

TEST(ElidedLabel, CutsALongTextToItsWidthAndKeepsTheWholeText)
{
    QWidget window;
    auto *layout = new QHBoxLayout(&window);
    auto *neighbour = new QWidget(&window);
    neighbour->setMinimumWidth(200);
    auto *label = new ElidedLabel(&window);
    layout->addWidget(neighbour);
    layout->addWidget(label, 1);
    const QString name = QString("Heat meter <b>north</b> wing ").repeated(12) + "end";
    label->setText(name);
    window.resize(500, 60);
    window.show();
    QApplication::processEvents();
    // The layout gives the neighbour its room; the label takes what is left.
    EXPECT_LE(window.minimumSizeHint().width(), 260);
    EXPECT_EQ(window.width(), 500);
    EXPECT_GE(neighbour->width(), 200);
    EXPECT_EQ(label->text(), name);
    EXPECT_TRUE(label->isElided());
    EXPECT_TRUE(label->shownText().endsWith(QString::fromUtf8("…"))) << label->shownText().toStdString();
    EXPECT_TRUE(label->shownText().startsWith("Heat meter <b>north</b>")) << "markup is text";
    EXPECT_LE(label->fontMetrics().horizontalAdvance(label->shownText()), label->contentsRect().width());

    // A line break would hide the rest of a name: the label shows one line.
    label->setText("Boiler\nroom");
    EXPECT_EQ(label->shownText(), "Boiler room");
    EXPECT_FALSE(label->isElided());
    label->setText("Short");
    EXPECT_FALSE(label->isElided());
    EXPECT_EQ(label->shownText(), "Short");
}
