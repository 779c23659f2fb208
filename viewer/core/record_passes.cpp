#include "viewer/core/record_passes.h"

#include "common/lang.h"
#include "viewer/core/day_index.h"
#include "viewer/core/line_index.h"
#include "viewer/core/structure_model.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>

#include "viewer/core/names.h"

namespace viewer_core {

namespace {

constexpr std::string_view kNoData = "NODATA";

QString corruptedText(std::int64_t line, const QString &cause)
{
    return LineFailureText(Translate("Corrupted file"), line, cause);
}

} // namespace

void TColumnKeys::ClearColumnKeys()
{
    m_keys.clear();
    m_index.clear();
}

bool TColumnKeys::AddColumnKey(const QString &key)
{
    RecordKey parsed;
    if (Count() >= MaxKeys || !ParseRecordKey(key, parsed))
        return false;
    m_index.emplace(parsed.packed(), Count());
    m_keys.append(key);
    return true;
}

int TColumnKeys::FindColumnKey(const QString &key) const
{
    RecordKey parsed;
    if (!ParseRecordKey(key, parsed))
        return -1;
    return FindColumnKey(parsed);
}

int TColumnKeys::FindColumnKey(const RecordKey &key) const
{
    const auto it = m_index.find(key.packed());
    return it == m_index.end() ? -1 : it->second;
}

PassContext ContextOf(StructureModel &model, PassObserver *observer, const CancelFlag *cancel)
{
    PassContext context;
    context.fileName = model.CurrentDataFile();
    context.index = &model.dayIndex();
    context.lines = &model.lineIndex();
    context.observer = observer;
    context.cancel = cancel;
    return context;
}

namespace record_pass_detail {

KeyTest::KeyTest(const RecordFilter &f)
{
    QByteArray text;
    if (f.net >= 0 && f.device >= 0 && f.variable >= 0) {
        text = VariableKey(f.net, f.device, f.variable).toLatin1();
        m_whole = true;
        m_size = static_cast<std::size_t>(text.size());
        m_ninth = m_size > 8 ? text[8] : 0;
    } else if (f.net >= 0 && f.device >= 0) {
        text = DeviceKey(f.net, f.device).toLatin1();
    } else if (f.net >= 0) {
        text = NetKey(f.net).toLatin1();
    }
    const std::size_t bytes = std::min<std::size_t>(static_cast<std::size_t>(text.size()), 8);
    std::memcpy(&m_head, text.constData(), bytes);
    m_mask = bytes == 8 ? ~0ull : (1ull << (8 * bytes)) - 1;
}

std::uint32_t DeviceOfKey(std::string_view keyText)
{
    RecordKey key;
    return ParseRecordKey(keyText, key) ? key.packedDevice() : WalkLine::NoDevice;
}

bool PrepareWalk(RecordWalk &walk, const PassContext &context, const RecordFilter &filter, PassOutcome &outcome)
{
    if (!walk.open(context.fileName)) {
        outcome.kind = PassOutcome::CannotOpen;
        outcome.message = CannotOpenText(context.fileName, walk.openError());
        return false;
    }
    const int fromDay = filter.from.isValid() ? DayNumber(filter.from) : INT_MIN;
    const int toDay = filter.to.isValid() ? DayNumber(filter.to) : INT_MAX;
    walk.setDays(fromDay, toDay);
    const FileStamp stamp = walk.stamp();
    DayIndex *index = context.index;
    LineIndex *lines = context.lines;
    std::vector<DayIndex::Range> ranges;
    if (index && index->matches(stamp) && index->ranges(fromDay, toDay, ranges)) {
        outcome.usedIndex = true;
        if (ranges.empty())
            return false;
        // One device's lines: only its runs (and those of lines without a readable key),
        // cut to the ranges' days.
        if (lines && filter.net >= 0 && filter.device >= 0 && lines->matches(stamp)) {
            outcome.usedLineIndex = true;
            RecordKey device;
            device.net = filter.net;
            device.device = filter.device;
            if (lines->keylessRuns().empty())
                walk.readRuns(lines->runsOf(device.packedDevice()), ranges);
            else
                walk.readRuns(lines->runsToRead(device.packedDevice()), ranges);
        } else {
            walk.readRanges(ranges);
        }
    } else if (index) {
        // A changed or rewritten file: read it all and index it anew.
        walk.buildIndexes(index, lines);
    }
    return true;
}

void FinishOutcome(RecordWalk::End end, const RecordWalk &walk, PassOutcome &outcome)
{
    outcome.linesRead = walk.linesRead();
    outcome.rebuiltIndex = walk.builtIndexes();
    outcome.damaged = walk.damaged();
    switch (end) {
    case RecordWalk::End::Done:
        if (!outcome.damaged.empty()) {
            outcome.kind = PassOutcome::Corrupted;
            outcome.complete = true;
            outcome.corruptLine = outcome.damaged.first().front().number;
            outcome.message = outcome.damaged.message(Translate("Corrupted file"));
        }
        break;
    case RecordWalk::End::CannotOpen:
        outcome.kind = PassOutcome::CannotOpen;
        outcome.message = Translate("Cannot open file");
        break;
    case RecordWalk::End::Cancelled:
        outcome.kind = PassOutcome::Cancelled;
        break;
    case RecordWalk::End::Stopped:
        outcome.kind = PassOutcome::Stopped;
        break;
    case RecordWalk::End::Unreadable:
        outcome.kind = PassOutcome::Corrupted;
        outcome.corruptLine = walk.lineNumber() + 1;
        outcome.message = corruptedText(outcome.corruptLine, walk.unreadableCause());
        break;
    }
}

} // namespace record_pass_detail

namespace {

// After a failure the table keeps the rows read before the failing line and the chart
// their points: a line cut or damaged late in the file must not hide the readings before
// it. A pass that was stopped or cancelled shows one empty row and no points, so printing
// and exports never carry the rows of an earlier view.
void resetAfterFailure(PassResult &result, double bottomIncrement, bool legend, int cells)
{
    result.rows = TextRows(cells);
    result.rows.appendRow();
    result.ShownRows = 0;
    result.chart = ChartBuilder(bottomIncrement).finish(legend);
}

// True when the pass did not finish: the file could not be opened (the result keeps no
// rows, so the window keeps its view), the pass was stopped (one empty row) or the file
// could not be read to its end (the rows before that).
bool passFailed(PassResult &result, TextRows &rows, ChartBuilder &chart, double bottomIncrement, bool legend,
                int cells)
{
    switch (result.outcome.kind) {
    case PassOutcome::Done:
        return false;
    case PassOutcome::CannotOpen:
        return true;
    case PassOutcome::Corrupted:
        // Only lines that could not be read are missing: the rest is shown as it is.
        if (result.outcome.complete)
            return false;
        if (rows.empty())
            break;
        result.ShownRows = static_cast<int>(std::min<std::size_t>(rows.size(), INT_MAX));
        result.rows = std::move(rows);
        result.chart = chart.finish(legend);
        return true;
    case PassOutcome::Cancelled:
    case PassOutcome::Stopped:
        break;
    }
    resetAfterFailure(result, bottomIncrement, legend, cells);
    return true;
}

// The date-time text of a line as the file writes it. A line whose date and time could be
// read is plain ASCII, so its bytes compare and cut as its text does.
void dateTimeBytes(const RecordLine &fields, std::string &bytes)
{
    bytes.assign(fields.dateText);
    if (fields.kind == LineKind::Tabs9) {
        bytes += ' ';
        bytes.append(fields.timeText);
    }
}

// Columns 0 and 1 of a row: DatePart and TimePart of the date-time text.
void setDateTimeCells(TextRows &rows, std::size_t row, std::string_view dateTime)
{
    const DateTimeCut cut = CutDateTime(dateTime);
    rows.setCell(row, 0, dateTime.substr(std::size_t(cut.dateBegin), std::size_t(cut.dateEnd - cut.dateBegin)));
    rows.setCell(row, 1, dateTime.substr(std::size_t(cut.timeBegin), std::size_t(cut.timeEnd - cut.timeBegin)));
}

bool valueOf(std::string_view text, double &value)
{
    return text != kNoData && ParseFloatText(text, value);
}

} // namespace

PassResult LoadVariableRecords(const PassContext &context, const QString &variableKey,
                               const QDate &from, const QDate &to)
{
    constexpr double kIncrement = 0.01;
    PassResult result;
    RecordKey key;
    RecordFilter filter;
    filter.from = from;
    filter.to = to;
    if (!ParseRecordKey(variableKey, key)) {
        resetAfterFailure(result, kIncrement, false, 3);
        result.statusText = QStringLiteral("Hotovo.");
        return result;
    }
    filter.net = key.net;
    filter.device = key.device;
    filter.variable = key.variable;

    ChartBuilder chart(kIncrement);
    TextRows rows(3);
    std::string dateTime;
    result.outcome = ForEachRecordLine(context, filter, [&](const ParsedLine &line) {
        const RecordLine &f = *line.fields;
        dateTimeBytes(f, dateTime);
        chart.noteReading(line.dateTime);
        double value = 0;
        // NODATA and texts that are no finite number go into the table only.
        if (valueOf(f.valueText, value))
            chart.addValue(0, value, LineText(dateTime));
        const std::size_t row = rows.appendRow();
        setDateTimeCells(rows, row, dateTime);
        rows.setCell(row, 2, f.valueText);
        if (rows.size() % 100 == 0 && context.observer)
            context.observer->statusText(
                TranslateFormat("Show %i record(s) ...", static_cast<int>(rows.size())));
        return true;
    });
    if (passFailed(result, rows, chart, kIncrement, false, 3)) {
        result.statusText = QStringLiteral("Hotovo.");
        return result;
    }
    result.ShownRows = static_cast<int>(std::min<std::size_t>(rows.size(), INT_MAX));
    if (rows.empty())
        rows.appendRow();
    result.rows = std::move(rows);
    result.chart = chart.finish(false);
    result.statusText = QStringLiteral("Hotovo.");
    return result;
}

PassResult LoadDeviceRecords(const PassContext &context, const QString &deviceKey,
                             const TColumnKeys &columnKeys, const QDate &from, const QDate &to)
{
    constexpr double kIncrement = 0.001;
    PassResult result;
    const int cells = 2 + columnKeys.Count();
    RecordFilter filter;
    filter.from = from;
    filter.to = to;
    if (!ParseDeviceKey(deviceKey, filter.net, filter.device)) {
        resetAfterFailure(result, kIncrement, true, cells);
        result.statusText = Translate("Done.");
        return result;
    }

    ChartBuilder chart(kIncrement);
    TextRows rows(cells);
    QString label;           // the row's date-time text, the label of its points
    std::string lastBytes;   // the row's date-time text as the file writes it
    std::string bytes;
    result.outcome = ForEachRecordLine(context, filter, [&](const ParsedLine &line) {
        // The variables of one reading share its date-time text and so one row.
        const RecordLine &f = *line.fields;
        dateTimeBytes(f, bytes);
        if (rows.empty() || bytes != lastBytes) {
            lastBytes.swap(bytes);
            label = LineText(lastBytes);
            setDateTimeCells(rows, rows.appendRow(), lastBytes);
            if (rows.size() % 100 == 0 && context.observer)
                context.observer->statusText(
                    TranslateFormat("Show %i records ...", static_cast<int>(rows.size())));
        }
        const int column = columnKeys.FindColumnKey(line.key);
        chart.noteReading(line.dateTime);
        double value = 0;
        if (valueOf(f.valueText, value))
            chart.addValue(column >= 0 && column < ChartSeriesCount ? column : -1, value, label);
        if (column >= 0 && column < TColumnKeys::MaxKeys)
            rows.setCell(rows.size() - 1, column + 2, f.valueText);
        return true;
    });
    if (passFailed(result, rows, chart, kIncrement, true, cells)) {
        result.statusText = Translate("Done.");
        return result;
    }
    result.ShownRows = static_cast<int>(std::min<std::size_t>(rows.size(), INT_MAX));
    if (rows.empty())
        rows.appendRow();
    result.rows = std::move(rows);
    result.chart = chart.finish(true);
    result.statusText = Translate("Done.");
    return result;
}

QString EmptyRangeText(const StructureModel &model)
{
    int first = 0, last = 0;
    if (!model.dayIndex().dayRange(first, last))
        return QString();
    const QString format = QStringLiteral("d.M.yyyy");
    return TranslateFormat("The time filter holds no readings. Readings in the file: %s",
                           DateOfDayNumber(first).toString(format) + QString::fromUtf8(" \u2013 ")
                               + DateOfDayNumber(last).toString(format));
}

QString StripLeadingZero(const QString &text)
{
    return text.startsWith(QLatin1Char('0')) ? text.mid(1) : text;
}

QString DatePart(const QString &dateTimeText)
{
    const DateTimeCut cut = CutDateTime(QStringView(dateTimeText));
    return !cut.found ? QString() : dateTimeText.mid(cut.dateBegin, cut.dateEnd - cut.dateBegin);
}

QString TimePart(const QString &dateTimeText)
{
    const DateTimeCut cut = CutDateTime(QStringView(dateTimeText));
    return !cut.found ? QString() : dateTimeText.mid(cut.timeBegin, cut.timeEnd - cut.timeBegin);
}

} // namespace viewer_core
