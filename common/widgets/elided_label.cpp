#include "common/widgets/elided_label.h"

#include <QHelpEvent>
#include <QPainter>
#include <QStyle>
#include <QToolTip>
#include <algorithm>

#include "common/widgets/names.h"

namespace common_widgets {

namespace {

// A label shows one line: a line break would hide the rest of a name or a message.
QString oneLine(const QString &text)
{
    QString line = text;
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    line.remove(QLatin1Char('\r'));
    return line;
}

}  // namespace

ElidedLabel::ElidedLabel(QWidget *parent, Qt::TextElideMode mode) : QLabel(parent), m_mode(mode)
{
    // Names, file names and device texts are shown as they are, never read as markup.
    setTextFormat(Qt::PlainText);
}

int ElidedLabel::indentWidth() const
{
    // As QLabel does it: a framed label with no indent of its own keeps half an "x" off
    // its frame.
    if (indent() >= 0)
        return indent();
    return frameWidth() > 0 ? fontMetrics().horizontalAdvance(QLatin1Char('x')) / 2 : 0;
}

QRect ElidedLabel::textRect() const
{
    const int m = margin();
    const int in = indentWidth();
    return contentsRect().adjusted(m + in, m, -(m + in), -m);
}

QString ElidedLabel::shownText() const
{
    const QString line = oneLine(text());
    const int room = textRect().width();
    if (fontMetrics().horizontalAdvance(line) <= room)
        return line;
    return fontMetrics().elidedText(line, m_mode, std::max(room, 0));
}

bool ElidedLabel::isElided() const
{
    return shownText() != oneLine(text());
}

QString ElidedLabel::toolTipText() const
{
    return toolTip().isEmpty() ? text() : toolTip();
}

int ElidedLabel::widthFor(const QString &text) const
{
    const QMargins frame = contentsMargins();
    // One pixel of slack each side: text measured and text drawn may round differently.
    return fontMetrics().horizontalAdvance(oneLine(text)) + 2 * (margin() + indentWidth() + frameWidth())
           + frame.left() + frame.right() + 2;
}

void ElidedLabel::fitWidthTo(const QStringList &texts, int least)
{
    int width = least;
    for (const QString &t : texts)
        width = std::max(width, widthFor(t));
    setFixedWidth(width);
}

QSize ElidedLabel::minimumSizeHint() const
{
    const QSize hint = QLabel::minimumSizeHint();
    return QSize(widthFor(QStringLiteral("\u2026")), hint.height());
}

void ElidedLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    drawFrame(&painter);
    const Qt::Alignment align = QStyle::visualAlignment(layoutDirection(), alignment());
    style()->drawItemText(&painter, textRect(), static_cast<int>(align), palette(), isEnabled(), shownText(),
                          foregroundRole());
}

bool ElidedLabel::event(QEvent *event)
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

} // namespace common_widgets
