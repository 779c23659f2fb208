/*
 * Builds the widgets that the list-editor dialogs share and lays them out: a status bar of six
 * panels, a caption band, a row-selecting grid, a progress bar, and buttons driven by actions.
 * Action handlers run through RunGuarded, so a std::exception thrown by a handler is logged with
 * qWarning instead of leaving the slot. Each grid from MakeGrid gets a ColumnFitter, which watches
 * the model and the viewport and calls FitColumnsNow. FitColumnsNow measures captions and content
 * and passes the widths to FitWidths. Status panels are addressed by index 0 to 5: panel 4
 * stretches and carries messages, and panels 0 to 2 show the net, port and speed.
 */
#include "station_app/dialogs/dialog_parts.h"

#include "common/lang.h"
#include "common/widgets/status_panel.h"

#include <QAction>
#include <QDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <QDebug>
#include <QEvent>
#include <QFontMetrics>
#include <QTableView>
#include <QTimer>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTableWidget>
#include <algorithm>
#include <exception>

#include "station_app/dialogs/names.h"

namespace station_dialogs {

namespace dialog_parts {

QString YesNoText(bool on)
{
    return on ? Translate("YES") : Translate("no");
}

QStatusBar *MakeStatusBar(QWidget *parent, const std::array<int, 6> &widths, std::array<QLabel *, 6> &panels)
{
    auto *bar = new QStatusBar(parent);
    bar->setObjectName(QStringLiteral("StatusBar1"));
    bar->setSizeGripEnabled(false);
    for (size_t i = 0; i < panels.size(); ++i) {
        // A text too long for its panel is shortened in the middle, whole in the tooltip.
        auto *panel = new StatusPanel(bar);
        panel->setObjectName(QStringLiteral("panel%1").arg(i));
        panel->setMinimumWidth(widths[i]);
        // The Ignored policy lets the message panel shrink below its text's width, so a long
        // message cannot widen the window, and stretch factor 1 gives it all the spare room.
        if (i == 4)
            panel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        bar->addWidget(panel, i == 4 ? 1 : 0);
        panels[i] = panel;
    }
    return bar;
}

QLabel *MakeCaptionBand(QWidget *parent, const char *name)
{
    auto *label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    // Without autoFillBackground the label does not paint the Window colour set below, and the
    // white text would sit on the dialog's background.
    label->setAutoFillBackground(true);
    QPalette palette = label->palette();
    palette.setColor(QPalette::Window, QColor(2, 80, 125));
    palette.setColor(QPalette::WindowText, Qt::white);
    label->setPalette(palette);
    QFont font = label->font();
    font.setBold(true);
    font.setPointSize(font.pointSize() + 2);
    label->setFont(font);
    label->setMinimumHeight(32);
    label->setContentsMargins(8, 0, 8, 0);
    return label;
}

// The given widths are only the starting point: FitColumnsToContent attaches a fitter that refits
// them at once and again whenever rows, captions or the view size change.
QTableWidget *MakeGrid(QWidget *parent, const char *name, std::initializer_list<int> widths)
{
    auto *grid = new QTableWidget(parent);
    grid->setObjectName(QString::fromLatin1(name));
    grid->setColumnCount(static_cast<int>(widths.size()));
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setSelectionMode(QAbstractItemView::ContiguousSelection);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->verticalHeader()->hide();
    grid->verticalHeader()->setDefaultSectionSize(20);
    // Bold captions over selected rows would be wider than the columns measured for them.
    grid->horizontalHeader()->setHighlightSections(false);
    // Actions added to the grid with addAction become its right-click menu.
    grid->setContextMenuPolicy(Qt::ActionsContextMenu);
    int column = 0;
    for (int width : widths)
        grid->setColumnWidth(column++, width);
    FitColumnsToContent(grid);
    return grid;
}

// An existing item is reused so it keeps its other properties; a new item is handed to the grid,
// which owns it from then on.
void SetCell(QTableWidget *grid, int row, int column, const QString &text)
{
    QTableWidgetItem *item = grid->item(row, column);
    if (!item) {
        item = new QTableWidgetItem(text);
        grid->setItem(row, column, item);
    } else {
        item->setText(text);
    }
}

// Columns beyond the given texts are left as they are.
void SetCells(QTableWidget *grid, int row, std::initializer_list<QString> cells)
{
    int column = 0;
    for (const QString &text : cells)
        SetCell(grid, row, column++, text);
}

QHBoxLayout *MakeApplyCancelRow(QWidget *parent, QPushButton *&apply, QPushButton *&cancel)
{
    apply = new QPushButton(parent);
    apply->setObjectName(QStringLiteral("buttonApply"));
    // As the default button, Apply is the one that Enter in the dialog presses.
    apply->setDefault(true);
    cancel = new QPushButton(parent);
    cancel->setObjectName(QStringLiteral("buttonCancel"));
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(apply);
    row->addWidget(cancel);
    return row;
}

QProgressBar *MakeProgressBar(QWidget *parent)
{
    auto *bar = new QProgressBar(parent);
    bar->setObjectName(QStringLiteral("progressBar"));
    bar->setTextVisible(false);
    bar->setMaximumHeight(10);
    bar->hide();
    return bar;
}

// Only exceptions derived from std::exception are caught here; any other kind still propagates.
void RunGuarded(const char *name, const std::function<void()> &handler)
{
    try {
        handler();
    } catch (const std::exception &e) {
        qWarning() << name << "failed:" << e.what();
    }
}

// The lambda keeps the pointer `name` and not a copy, so it must point to storage that outlives
// the action, such as a string literal. With an empty handler no connection is made.
QAction *MakeAction(QWidget *parent, const char *name, const std::function<void()> &handler)
{
    auto *action = new QAction(parent);
    action->setObjectName(QString::fromLatin1(name));
    if (handler)
        QObject::connect(action, &QAction::triggered, parent, [name, handler]() { RunGuarded(name, handler); });
    return action;
}

QPushButton *MakeButton(QWidget *parent, const char *name, QAction *action)
{
    auto *button = new QPushButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    // A click only triggers the action, and a disabled action ignores the trigger.
    QObject::connect(button, &QPushButton::clicked, action, &QAction::trigger);
    auto follow = [button, action]() {
        button->setEnabled(action->isEnabled());
        button->setToolTip(action->toolTip());
    };
    QObject::connect(action, &QAction::changed, button, follow);
    // Runs once now so the button starts with the action's current enabled state and tooltip, not
    // only after the first change.
    follow();
    return button;
}

// `headers` must hold at least `count` entries; names past the grid's column count are still put
// in the label list but get no width.
void SetHeaders(QTableWidget *grid, const char *const *headers, int count)
{
    QStringList texts;
    for (int i = 0; i < count; ++i)
        texts << Translate(QString::fromLatin1(headers[i]));
    grid->setHorizontalHeaderLabels(texts);
    // The designed widths were measured for a narrower font: a column never gets narrower
    // than its caption, or "MBus Address" reads "Bus Addres".
    QHeaderView *header = grid->horizontalHeader();
    for (int i = 0; i < count && i < grid->columnCount(); ++i)
        grid->setColumnWidth(i, std::max(grid->columnWidth(i), header->sectionSizeHint(i)));
}

// An index outside 0 to 5 yields an empty string instead of indexing past the array.
QString PanelText(const std::array<QLabel *, 6> &panels, int panel)
{
    return panel >= 0 && panel < 6 ? panels[static_cast<size_t>(panel)]->text() : QString();
}

void SetPanel(const std::array<QLabel *, 6> &panels, int panel, const QString &text)
{
    if (panel >= 0 && panel < 6)
        panels[static_cast<size_t>(panel)]->setText(text);
}

void ShowMessage(const std::array<QLabel *, 6> &panels, const QString &message, const QString &caption,
                 UiServices::Icon icon)
{
    // The panel is set before the modal box opens, so the message stays readable after the box is
    // closed.
    SetPanel(panels, 4, message);
    AppUi().messageBox(message, caption, UiServices::Ok, icon);
}

// For net 1 on port 3 at 9600: "NET_001", "COM3", "9600bps".
void SetNetPanels(const std::array<QLabel *, 6> &panels, int net, int port, int baudrate)
{
    SetPanel(panels, 0, QString::asprintf("NET_%03i", net));
    SetPanel(panels, 1, QString::asprintf("COM%i", port));
    SetPanel(panels, 2, QString::asprintf("%ibps", baudrate));
}

// The labels come back empty, one per field in field order, and the caller sets their texts.
// `close` is dereferenced, so it must be set. The final QVBoxLayout is installed on `dialog`,
// which must not have a layout yet.
std::vector<QLabel *> LayOutEditor(QDialog *dialog, const EditorLayout &parts)
{
    std::vector<QLabel *> labels;
    auto *fields = new QGridLayout;
    for (QWidget *field : parts.fields) {
        auto *label = new QLabel(dialog);
        // Making the field the label's buddy lets a mnemonic in the label text move focus to that
        // field.
        label->setBuddy(field);
        const int row = static_cast<int>(labels.size());
        fields->addWidget(label, row, 0);
        fields->addWidget(field, row, 1);
        labels.push_back(label);
    }
    auto *side = new QVBoxLayout;
    for (QWidget *command : parts.commands)
        side->addWidget(command);
    side->addSpacing(12);
    side->addLayout(fields);
    for (QWidget *widget : parts.afterFields)
        side->addWidget(widget);
    auto *okCancel = new QHBoxLayout;
    okCancel->addWidget(parts.apply);
    okCancel->addWidget(parts.cancel);
    side->addLayout(okCancel);
    for (QWidget *widget : parts.below)
        side->addWidget(widget);
    side->addStretch(1);
    auto *top = new QHBoxLayout;
    parts.close->setFixedWidth(32);
    top->addWidget(parts.close);
    top->addWidget(parts.caption, 1);
    auto *gridColumn = new QVBoxLayout;
    gridColumn->addWidget(parts.grid, 1);
    gridColumn->addWidget(parts.progress);
    auto *middle = new QHBoxLayout;
    middle->addLayout(gridColumn, 1);
    middle->addLayout(side);
    auto *layout = new QVBoxLayout(dialog);
    layout->addLayout(top);
    layout->addLayout(middle, 1);
    layout->addWidget(parts.status);
    return labels;
}

}  // namespace dialog_parts

namespace dialog_parts {

// Each column's width is max(minimum, min(natural, level)), and the total never falls as the level
// rises. A binary search therefore finds the highest level that still fits. Example: natural {100,
// 300, 50}, minimum {60, 60, 40}, available 300. The full total is 450; from level 100 up the
// total is 150 + level, so level 150 fits and the result is {100, 150, 50}. Missing minimum
// entries count as 0. If even the minimums overflow, level 0 returns just the minimums.
std::vector<int> FitWidths(const std::vector<int> &natural, const std::vector<int> &minimum, int available)
{
    const size_t count = natural.size();
    auto widthsAt = [&](int level) {
        std::vector<int> widths(count);
        for (size_t i = 0; i < count; ++i) {
            const int low = i < minimum.size() ? minimum[i] : 0;
            widths[i] = std::max(low, std::min(natural[i], level));
        }
        return widths;
    };
    auto total = [](const std::vector<int> &widths) {
        long long sum = 0;
        for (int w : widths)
            sum += w;
        return sum;
    };
    // The guard keeps max_element off an empty vector; with no columns an empty vector is
    // returned.
    const int widest = count ? *std::max_element(natural.begin(), natural.end()) : 0;
    if (total(widthsAt(widest)) <= available)
        return widthsAt(widest);
    // The largest common cut that still fits.
    int low = 0;
    int high = widest;
    while (low < high) {
        // Rounding mid up ensures `low = mid` always makes progress; rounding down would loop
        // forever once high is low + 1.
        const int mid = (low + high + 1) / 2;
        if (total(widthsAt(mid)) <= available)
            low = mid;
        else
            high = mid - 1;
    }
    return widthsAt(low);
}

namespace {

// The narrowest a caption can be on at most two lines, split at a blank.
int twoLineWidth(const QFontMetrics &metrics, const QString &text)
{
    // A caption without a blank keeps its one-line width. For "MBus Address" the only split gives
    // the wider of "MBus" and "Address".
    int best = metrics.horizontalAdvance(text);
    for (qsizetype i = text.indexOf(QLatin1Char(' ')); i >= 0; i = text.indexOf(QLatin1Char(' '), i + 1))
        best = std::min(best, std::max(metrics.horizontalAdvance(text.left(i)),
                                       metrics.horizontalAdvance(text.mid(i + 1))));
    return best;
}

// No column takes more than this share of the view, so one long name or device list
// does not push the others out of sight.
constexpr int kWidestShare = 3;

// The fitter is a child of the view and is deleted with it.
class ColumnFitter : public QObject {
public:
    explicit ColumnFitter(QTableView *view) : QObject(view), m_view(view)
    {
        // The filter watches the viewport, whose Resize and Show events mark a change in the room
        // the columns have.
        view->viewport()->installEventFilter(this);
        QHeaderView *header = view->horizontalHeader();
        // Captions are not elided, because the fitted widths either hold them on one line or wrap
        // them onto two.
        header->setTextElideMode(Qt::ElideNone);
        connect(header, &QHeaderView::sectionCountChanged, this, &ColumnFitter::fitSoon);
        watchModel();
    }

    void fit()
    {
        // m_fitting stops re-entry: setting column widths can resize the viewport, for instance
        // when a scroll bar appears, and the Resize event would call fit again.
        if (m_fitting || !m_view->model())
            return;
        m_fitting = true;
        FitColumnsNow(m_view);
        m_fitting = false;
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Resize || event->type() == QEvent::Show)
            fit();
        // Passing on the base result lets the viewport still receive the event.
        return QObject::eventFilter(watched, event);
    }

private:
    void watchModel()
    {
        // Only the model present at construction is connected.
        QAbstractItemModel *model = m_view->model();
        if (!model)
            return;
        connect(model, &QAbstractItemModel::rowsInserted, this, &ColumnFitter::fitSoon);
        connect(model, &QAbstractItemModel::rowsRemoved, this, &ColumnFitter::fitSoon);
        connect(model, &QAbstractItemModel::modelReset, this, &ColumnFitter::fitSoon);
        connect(model, &QAbstractItemModel::layoutChanged, this, &ColumnFitter::fitSoon);
        connect(model, &QAbstractItemModel::dataChanged, this, &ColumnFitter::fitSoon);
        connect(model, &QAbstractItemModel::headerDataChanged, this, &ColumnFitter::fitSoon);
    }

    // Once the current change is done: a grid filled cell by cell is measured once, and a
    // model that empties itself while its view is destroyed finds no fitter any more.
    void fitSoon()
    {
        // Repeated changes before the timer fires share one fit. Because the timer's context is
        // the fitter, a fit still pending when the fitter is destroyed never runs.
        if (m_scheduled)
            return;
        m_scheduled = true;
        QTimer::singleShot(0, this, [this]() {
            m_scheduled = false;
            fit();
        });
    }

    QTableView *m_view;
    bool m_fitting = false;
    bool m_scheduled = false;
};

}  // namespace

void FitColumnsNow(QTableView *view)
{
    QAbstractItemModel *model = view->model();
    QHeaderView *header = view->horizontalHeader();
    if (!model || header->count() == 0)
        return;
    const int columns = header->count();
    // A viewport not laid out yet may report width 0. Clamping to 1 keeps the arithmetic below
    // positive, although available / kWidestShare is then 0.
    const int available = std::max(1, view->viewport()->width());
    const QFontMetrics metrics = header->fontMetrics();
    std::vector<int> oneLine(static_cast<size_t>(columns));
    std::vector<int> twoLines(static_cast<size_t>(columns));
    std::vector<int> content(static_cast<size_t>(columns));
    for (int c = 0; c < columns; ++c) {
        const QString caption = model->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
        const int hint = header->sectionSizeHint(c);
        // The header hint is the caption width plus style padding such as margins and the sort
        // indicator. That same padding is added to the two-line width.
        const int padding = std::max(0, hint - metrics.horizontalAdvance(caption));
        const size_t i = static_cast<size_t>(c);
        oneLine[i] = hint;
        twoLines[i] = twoLineWidth(metrics, caption) + padding;
        // QTableView's sizeHintForColumn is protected, but the public virtual of QAbstractItemView
        // reaches the same override. Content width is capped at a third of the viewport, unless
        // the one-line caption is wider still.
        content[i] = std::min(static_cast<const QAbstractItemView *>(view)->sizeHintForColumn(c), std::max(oneLine[i], available / kWidestShare));
    }
    std::vector<int> natural(oneLine.size());
    long long sum = 0;
    for (size_t i = 0; i < natural.size(); ++i) {
        natural[i] = std::max(oneLine[i], content[i]);
        sum += natural[i];
    }
    // Wrapping is chosen only when the one-line captions plus content overflow the viewport.
    // Captions may then drop to their two-line width, and that width becomes each column's
    // minimum.
    const bool wrap = sum > available;
    if (wrap) {
        for (size_t i = 0; i < natural.size(); ++i)
            natural[i] = std::max(twoLines[i], content[i]);
    }
    std::vector<int> widths = FitWidths(natural, wrap ? twoLines : oneLine, available);
    if (wrap) {
        // Room left over goes to the captions that need the least of it to be read on one line.
        long long left = available;
        for (int w : widths)
            left -= w;
        std::vector<size_t> order(widths.size());
        for (size_t i = 0; i < order.size(); ++i)
            order[i] = i;
        std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
            return oneLine[a] - widths[a] < oneLine[b] - widths[b];
        });
        for (size_t i : order) {
            const int extra = oneLine[i] - widths[i];
            if (extra > 0 && extra <= left) {
                widths[i] = oneLine[i];
                left -= extra;
            }
        }
    }
    // Qt takes the word-wrap text flag among a header's alignment flags.
    const int alignment = header->defaultAlignment().toInt() & ~int(Qt::TextWordWrap);
    header->setDefaultAlignment(Qt::Alignment::fromInt(wrap ? alignment | int(Qt::TextWordWrap) : alignment));
    // Two lines plus a margin of 8 pixels, so a wrapped caption is not clipped; 0 lets the header
    // take its own height again.
    header->setMinimumHeight(wrap ? 2 * metrics.lineSpacing() + 8 : 0);
    for (int c = 0; c < columns; ++c)
        view->setColumnWidth(c, widths[static_cast<size_t>(c)]);
}

void FitColumnsToContent(QTableView *view)
{
    // Each call attaches another fitter, owned by the view, and fits once at once.
    auto *fitter = new ColumnFitter(view);
    fitter->fit();
}

}  // namespace dialog_parts

} // namespace station_dialogs
