// A label that never cuts its text without a way to read it whole: a text wider than the
// label is drawn with "…" (at its end, or in its middle so that a message keeps its start
// and the reason at its end), the tooltip shows the whole text, and a long text never
// widens the window or squeezes the label's neighbours. text() keeps the whole text.
#pragma once
#include <QLabel>

#include "common/widgets/names.h"

namespace common_widgets {

class ElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit ElidedLabel(QWidget *parent = nullptr, Qt::TextElideMode mode = Qt::ElideRight);

    // The text as the label draws it at its present width, on one line.
    QString shownText() const;
    bool isElided() const;
    // What the tooltip shows: the tooltip set on the label, else the whole text.
    QString toolTipText() const;
    // The width at which the label shows `text` whole.
    int widthFor(const QString &text) const;
    // Fixes the label's width to that of the widest of `texts` (and at least `least`).
    void fitWidthTo(const QStringList &texts, int least = 0);

    // The label may shrink below its text: the text elides instead.
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool event(QEvent *event) override;

private:
    QRect textRect() const;
    int indentWidth() const;

    Qt::TextElideMode m_mode;
};

} // namespace common_widgets
