/*
 * Tests that ReadoutTableModel always shows at least one row: an empty table holds a single blank
 * row, and a progress row naming the net and device being read sits below the rows read so far.
 * RowCounter follows the insert, remove and reset signals the way a view does, so a change that
 * sends the wrong signal shows as a count that differs from rowCount(). ModelTesterWarnings
 * collects what QAbstractItemModelTester reports, and the test asserts that list is empty at the
 * end.
 */
#include "station/readout_table_model.h"
#include "support/qt_print.h"

#include <QAbstractItemModelTester>
#include <QStringList>
#include <gtest/gtest.h>

using namespace station;

namespace {

// Only the key and the variable differ between rows; the value is always "1.5" and every other
// field stays default.
ReadoutRow row(const QString &key, const QString &variable)
{
    ReadoutRow r;
    r.Identification = key;
    r.Variable = variable;
    r.Value = "1.5";
    return r;
}

// Follows the model's change signals the way a view does, so a signal that a change
// forgets (or sends twice) shows as a count that differs from rowCount().
class RowCounter {
public:
    // The count starts from the model's own rowCount(), which is 1 even for an empty model because
    // of its blank row.
    explicit RowCounter(ReadoutTableModel &model) : m_model(model), m_count(model.rowCount())
    {
        QObject::connect(&model, &QAbstractItemModel::rowsInserted, [this](const QModelIndex &, int first, int last) {
            // Qt gives an inclusive range: first 2 and last 4 means three rows, hence the +1.
            m_count += last - first + 1;
        });
        QObject::connect(&model, &QAbstractItemModel::rowsRemoved, [this](const QModelIndex &, int first, int last) {
            m_count -= last - first + 1;
        });
        // A reset carries no range, so the count is read again from the model; a change sent as a
        // reset therefore always passes check().
        QObject::connect(&model, &QAbstractItemModel::modelReset, [this]() { m_count = m_model.rowCount(); });
    }
    void check(const char *step) const { EXPECT_EQ(m_count, m_model.rowCount()) << step; }

private:
    ReadoutTableModel &m_model;
    int m_count;
};

// Collects the warnings that QAbstractItemModelTester reports while it lives.
class ModelTesterWarnings {
public:
    // The static list is cleared first so warnings from an earlier test do not carry over; the
    // previous handler is kept so the destructor can put it back.
    ModelTesterWarnings() { s_warnings.clear(); m_previous = qInstallMessageHandler(&collect); }
    ~ModelTesterWarnings() { qInstallMessageHandler(m_previous); }
    const QStringList &warnings() const { return s_warnings; }

private:
    static void collect(QtMsgType type, const QMessageLogContext &context, const QString &text)
    {
        // Debug and info messages are dropped; warnings, critical and fatal messages are kept with
        // their category in front.
        if (type != QtDebugMsg && type != QtInfoMsg)
            s_warnings << QString::fromLatin1(context.category) + QStringLiteral(": ") + text;
    }
    // Static because a Qt message handler is a plain function with no pointer back to this object.
    static inline QStringList s_warnings;
    QtMessageHandler m_previous = nullptr;
};

}  // namespace

TEST(ReadoutTableModel, AnEmptyTableShowsOneEmptyRowAndTheCaptions)
{
    ReadoutTableModel model;
    EXPECT_EQ(model.rowCount(), 1);
    EXPECT_EQ(model.columnCount(), 10);
    EXPECT_EQ(model.index(0, 0).data().toString(), "");
    model.setCaptions({"A", "B"});
    EXPECT_EQ(model.headerData(0, Qt::Horizontal).toString(), "A");
    // Two captions are padded to all ten columns with empty texts, so column 9 has an empty
    // header, while column 10 is out of range and gives an invalid QVariant.
    EXPECT_EQ(model.headerData(9, Qt::Horizontal).toString(), "");
    EXPECT_EQ(model.captions().size(), 10);
    EXPECT_FALSE(model.headerData(10, Qt::Horizontal).isValid());
    EXPECT_FALSE(model.index(5, 0).data().isValid());
}

TEST(ReadoutTableModel, ProgressRowStandsBelowTheRowsReadSoFar)
{
    // Declared before the tester so its handler already catches the tester's checks on
    // construction, and destroyed after the tester.
    ModelTesterWarnings modelTest;
    ReadoutTableModel model;
    // Warning mode makes the tester report through qWarning instead of aborting, so the collected
    // warnings can be asserted at the end.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Warning);
    RowCounter counter(model);

    model.setProgress("Net", "Meter 1");
    counter.check("progress on empty");
    EXPECT_EQ(model.rowCount(), 1);
    // Each name under its own caption: "Name of net", "Name of device".
    EXPECT_EQ(model.index(0, 0).data().toString(), "");
    EXPECT_EQ(model.index(0, 1).data().toString(), "Net");
    EXPECT_EQ(model.index(0, 2).data().toString(), "Meter 1");

    model.appendRow(row("00100101", "Energy"));
    counter.check("first row");
    EXPECT_EQ(model.rowCount(), 2);
    EXPECT_EQ(model.index(0, 4).data().toString(), "Energy");
    // The progress row moved down from row 0 to row 1 when the row was appended, staying below the
    // read rows.
    EXPECT_EQ(model.index(1, 2).data().toString(), "Meter 1");

    model.setProgress("Net", "Meter 2");
    model.appendRow(row("00100201", "Volume"));
    counter.check("second row");
    EXPECT_EQ(model.rowCount(), 3);
    // shownRows() counts the progress row (3), while rows() after clearProgress() holds only the
    // two read rows.
    EXPECT_EQ(model.shownRows().size(), 3u);
    EXPECT_EQ(model.shownRows()[2].DeviceName, "Meter 2");

    model.clearProgress();
    counter.check("progress gone");
    EXPECT_EQ(model.rowCount(), 2);
    EXPECT_EQ(model.rows().size(), 2u);

    model.clear();
    counter.check("cleared");
    model.appendRow(row("00100101", "Energy"));
    counter.check("row on empty");
    // The first real row takes the place of the blank row, so the count stays 1 rather than
    // becoming 2.
    EXPECT_EQ(model.rowCount(), 1);
    model.setProgress("Net", "Meter");
    counter.check("progress after a row");
    EXPECT_EQ(model.rowCount(), 2);
    model.setRows({row("1", "a"), row("2", "b"), row("3", "c")});
    counter.check("set rows");
    // setRows() replaces the whole table and drops the progress row.
    EXPECT_FALSE(model.hasProgress());
    EXPECT_EQ(model.rowCount(), 3);
    EXPECT_TRUE(modelTest.warnings().isEmpty()) << modelTest.warnings().join('\n').toStdString();
}
