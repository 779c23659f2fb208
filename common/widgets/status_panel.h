// A status-bar panel that never cuts its text without a way to read it whole: a text wider
// than the panel is drawn with "…" in its middle, so a message keeps its start and the
// reason at its end, a path its folder and its file name; the tooltip shows the whole text.
#pragma once
#include <QLabel>

class StatusPanel : public QLabel {
public:
    explicit StatusPanel(QWidget *parent = nullptr);

    // The text as the panel draws it at its present width.
    QString shownText() const;
    bool isElided() const { return shownText() != text(); }
    // What the tooltip shows: the tooltip set on the panel, else the whole text.
    QString toolTipText() const;
    // The width at which the panel shows `text` whole.
    int widthFor(const QString &text) const;
    // Fixes the panel's width to that of the widest of `texts` (and at least `least`).
    void fitWidthTo(const QStringList &texts, int least = 0);

    // The panel may shrink below its text: the text elides instead.
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool event(QEvent *event) override;

private:
    QRect textRect() const;
    int indentWidth() const;
};
