// A label that shows as much of its text as its width allows, cut with "…", so that a long
// name never widens the window or squeezes its neighbours. text() keeps the whole text,
// which the label's tooltip shows while it is cut.
#pragma once
#include <QLabel>

class ElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit ElidedLabel(QWidget *parent = nullptr, Qt::TextElideMode mode = Qt::ElideRight);

    // What the label shows at its present width, on one line.
    QString shownText() const;
    bool isElided() const { return shownText() != oneLine(); }

    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool event(QEvent *event) override;

private:
    // A line break would hide the rest of a name.
    QString oneLine() const;

    Qt::TextElideMode m_mode;
};
