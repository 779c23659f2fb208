#include "common/widgets/status_panel.h"

#include <QHelpEvent>
#include <QPainter>
#include <QStyle>
#include <QToolTip>
#include <algorithm>

namespace {

// A panel shows one line; a text with line breaks is shown with blanks in their place.
QString oneLine(const QString &text)
{
    QString line = text;
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    line.remove(QLatin1Char('\r'));
    return line;
}

}  // namespace

StatusPanel::StatusPanel(QWidget *parent) : QLabel(parent)
{
    // File names and device texts are shown as they are, never read as markup.
    setTextFormat(Qt::PlainText);
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
}

int StatusPanel::indentWidth() const
{
    // As QLabel does it: a framed label with no indent of its own keeps half an "x" off
    // its frame.
    if (indent() >= 0)
        return indent();
    return frameWidth() > 0 ? fontMetrics().horizontalAdvance(QLatin1Char('x')) / 2 : 0;
}

QRect StatusPanel::textRect() const
{
    const int m = margin();
    const int in = indentWidth();
    return contentsRect().adjusted(m + in, m, -(m + in), -m);
}

QString StatusPanel::shownText() const
{
    const QString line = oneLine(text());
    const int room = textRect().width();
    if (fontMetrics().horizontalAdvance(line) <= room)
        return line;
    return fontMetrics().elidedText(line, Qt::ElideMiddle, std::max(room, 0));
}

QString StatusPanel::toolTipText() const
{
    return toolTip().isEmpty() ? text() : toolTip();
}

int StatusPanel::widthFor(const QString &text) const
{
    const QMargins frame = contentsMargins();
    // One pixel of slack each side: text measured and text drawn may round differently.
    return fontMetrics().horizontalAdvance(oneLine(text)) + 2 * (margin() + indentWidth() + frameWidth())
           + frame.left() + frame.right() + 2;
}

void StatusPanel::fitWidthTo(const QStringList &texts, int least)
{
    int width = least;
    for (const QString &t : texts)
        width = std::max(width, widthFor(t));
    setFixedWidth(width);
}

QSize StatusPanel::minimumSizeHint() const
{
    const QSize hint = QLabel::minimumSizeHint();
    return QSize(widthFor(QStringLiteral("\u2026")), hint.height());
}

void StatusPanel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    drawFrame(&painter);
    const Qt::Alignment align = QStyle::visualAlignment(layoutDirection(), alignment());
    style()->drawItemText(&painter, textRect(), static_cast<int>(align), palette(), isEnabled(), shownText(),
                          foregroundRole());
}

bool StatusPanel::event(QEvent *event)
{
    if (event->type() == QEvent::ToolTip && toolTip().isEmpty()) {
        auto *help = static_cast<QHelpEvent *>(event);
        if (text().isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), text(), this);
        return true;
    }
    return QLabel::event(event);
}
