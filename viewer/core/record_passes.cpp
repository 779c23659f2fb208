#include "viewer/core/record_passes.h"

#include "common/lang.h"
#include "viewer/core/day_index.h"
#include "viewer/core/line_index.h"
#include "viewer/core/structure_model.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>

namespace {

constexpr std::string_view kNoData = "NODATA";

bool allDigits(std::string_view t)
{
    for (char c : t) {
        if (c < '0' || c > '9')
            return false;
    }
    return true;
}

// The key test comes before any other work on a line, so the lines of other items cost
// one short comparison. Keys are compared whole: "001002123" is variable 123, never 12.
class KeyTest {
public:
    explicit KeyTest(const RecordFilter &f)
    {
        if (f.net >= 0 && f.device >= 0 && f.variable >= 0)
            m_whole = VariableKey(f.net, f.device, f.variable).toStdString();
        else if (f.net >= 0 && f.device >= 0)
            m_prefix = DeviceKey(f.net, f.device).toStdString();
        else if (f.net >= 0)
            m_prefix = NetKey(f.net).toStdString();
    }

    bool matches(std::string_view keyText) const
    {
        if (!m_whole.empty())
            return keyText == m_whole;
        if (keyText.size() != 8 && keyText.size() != 9)
            return false;
        if (keyText.substr(0, m_prefix.size()) != m_prefix)
            return false;
        return allDigits(keyText.substr(m_prefix.size()));
    }

private:
    std::string m_whole;
    std::string m_prefix;
};

std::string_view firstField(std::string_view line)
{
    const void *tab = std::memchr(line.data(), '\t', line.size());
    return tab ? line.substr(0, static_cast<std::size_t>(static_cast<const char *>(tab) - line.data())) : line;
}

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

namespace {

PassOutcome walkRecordLines(const PassContext &context, const RecordFilter &filter, const LineCallback &onLine,
                            bool mayWalkAgain)
{
    PassOutcome outcome;
    LineReader reader;
    if (!OpenDataFile(context.fileName, reader, context.observer)) {
        outcome.kind = PassOutcome::CannotOpen;
        outcome.message = CannotOpenText(context.fileName, reader.openError());
        return outcome;
    }
    const int fromDay = filter.from.isValid() ? DayNumber(filter.from) : INT_MIN;
    const int toDay = filter.to.isValid() ? DayNumber(filter.to) : INT_MAX;
    const FileStamp stamp = reader.stamp();
    DayIndex *index = context.index;
    LineIndex *lineIndex = context.lines;
    std::int64_t lineNumber = 0;
    std::int64_t stopAt = INT64_MAX;
    bool rebuilding = false;
    DayIndex::Range range;
    bool haveRange = false;
    if (index && index->matches(stamp) && index->range(fromDay, toDay, range)) {
        outcome.usedIndex = true;
        haveRange = true;
        if (range.begin >= range.end)
            return outcome;
        lineNumber = range.firstLine - 1;
        stopAt = range.end;
    } else if (index) {
        // A changed, rewritten or out-of-order file: read it all and index it anew.
        index->startBuild(stamp);
        if (lineIndex)
            lineIndex->startBuild(stamp);
        rebuilding = true;
    }
    // One device's lines: only its runs, cut to the range's days.
    const LineIndex::Run *run = nullptr;
    const LineIndex::Run *runsEnd = nullptr;
    const bool useRuns = !rebuilding && lineIndex && filter.net >= 0 && filter.device >= 0
                         && lineIndex->matches(stamp);
    std::int64_t from = haveRange ? range.begin : 0;
    if (useRuns) {
        outcome.usedLineIndex = true;
        const std::vector<LineIndex::Run> &runs = lineIndex->runsOf(
            static_cast<std::uint32_t>(filter.net * 1000 + filter.device));
        runsEnd = runs.data() + runs.size();
        // The first run that reaches into the range.
        run = std::partition_point(runs.data(), runsEnd,
                                   [from](const LineIndex::Run &r) { return r.end() <= from; });
    } else if (haveRange && !reader.seek(range.begin)) {
        outcome.kind = PassOutcome::Corrupted;
        outcome.message = corruptedText(range.firstLine, Translate("The file cannot be read"));
        return outcome;
    }

    const KeyTest keyTest(filter);
    const bool anyKey = filter.net < 0;
    RecordLine fields;
    ParsedLine parsed;
    parsed.fields = &fields;
    std::string_view line;
    LineShape shape;
    std::int64_t offset = 0;
    std::int64_t endOffset = -1;
    // A line of the key whose date cannot be read, met while the index is rebuilt.
    std::int64_t undatedOffset = -1;
    std::int64_t undatedLine = 0;
    auto fail = [&](PassOutcome::Kind kind, const QString &message) {
        if (rebuilding) {
            index->abandon();
            if (lineIndex)
                lineIndex->abandon();
        }
        outcome.kind = kind;
        outcome.message = message;
        return outcome;
    };
    std::string lastDate, lastTime;   // of the last line whose date and time were read
    int lastDay = 0;
    double lastDateTime = 0;
    bool haveLastTime = false;
    // The next line to look at: the next of the file, or of the device's current run.
    bool inRun = false;
    auto nextLine = [&]() {
        if (!useRuns)
            return rebuilding ? reader.next(line, offset, shape) : reader.next(line, offset);
        for (;;) {
            if (inRun && reader.next(line, offset))
                return true;
            inRun = false;
            if (reader.failed() || run == runsEnd || run->offset >= stopAt)
                return false;
            // A run that starts before the range starts at the range's first line.
            const std::int64_t start = std::max(run->offset, from);
            lineNumber = (start == run->offset ? static_cast<std::int64_t>(run->firstLine) : range.firstLine) - 1;
            if (!reader.seek(start, std::min(run->end(), stopAt)))
                return false;
            inRun = true;
            ++run;
        }
    };
    for (;;) {
        if (context.cancel && context.cancel->isSet())
            return fail(PassOutcome::Cancelled, QString());
        // Only a rebuild needs every line's date; otherwise the key is all a line costs.
        if (!nextLine())
            break;
        if (offset >= stopAt)
            break;
        // A last line without its LF is still being written: never shown, never indexed.
        if (!reader.lineEnded() || line.empty()) {
            endOffset = offset;
            break;
        }
        ++lineNumber;
        ++outcome.linesRead;
        const std::string_view keyText = rebuilding ? KeyTextOf(line, shape) : firstField(line);
        bool wanted = anyKey ? ParseRecordKey(keyText, parsed.key) : keyTest.matches(keyText);
        if (rebuilding) {
            index->noteLine(offset, lineNumber, DateTextOf(line, shape));
            if (lineIndex) {
                RecordKey lineKey;
                if (anyKey ? wanted : ParseRecordKey(keyText, lineKey))
                    lineIndex->noteLine(offset, lineNumber, (anyKey ? parsed.key : lineKey).packedDevice());
                else
                    lineIndex->abandon();   // a line no device owns: the scan decides for it
            }
        }
        if (!wanted || undatedOffset >= 0)
            continue;
        SplitRecordLine(line, fields);
        if (!anyKey)
            ParseRecordKey(keyText, parsed.key);
        // The variables of one reading share its date and time: their texts are read once.
        const bool sameTime = haveLastTime && fields.dateText == std::string_view(lastDate)
                              && fields.timeText == std::string_view(lastTime);
        if (sameTime) {
            parsed.day = lastDay;
        } else if (!ParseDateText(fields.dateText, parsed.day)) {
            if (rebuilding) {
                // Which days this line lies among, only the finished index can tell: the
                // walk goes on indexing and hands out no more lines.
                undatedOffset = offset;
                undatedLine = lineNumber;
                continue;
            }
            outcome.corruptLine = lineNumber;
            return fail(PassOutcome::Corrupted,
                        corruptedText(lineNumber, Translate("The date is not valid")));
        }
        if (parsed.day < fromDay || parsed.day > toDay)
            continue;
        if (sameTime) {
            parsed.dateTime = lastDateTime;
        } else if (!ParseDateTimeFields(fields.dateText, fields.timeText, parsed.dateTime)) {
            outcome.corruptLine = lineNumber;
            return fail(PassOutcome::Corrupted,
                        corruptedText(lineNumber, Translate("The time is not valid")));
        } else {
            lastDate.assign(fields.dateText);
            lastTime.assign(fields.timeText);
            lastDay = parsed.day;
            lastDateTime = parsed.dateTime;
            haveLastTime = true;
        }
        parsed.lineNumber = lineNumber;
        parsed.offset = offset;
        if (!onLine(parsed))
            return fail(PassOutcome::Stopped, QString());
    }
    if (reader.failed()) {
        outcome.corruptLine = lineNumber + 1;
        return fail(PassOutcome::Corrupted, corruptedText(lineNumber + 1, ReadFailureCause(reader)));
    }
    if (rebuilding) {
        const std::int64_t readEnd = endOffset >= 0 ? endOffset : reader.position();
        const FileStamp stampAtEnd = reader.stamp();
        index->finishBuild(readEnd, lineNumber, stampAtEnd);
        if (lineIndex)
            lineIndex->finishBuild(readEnd, stampAtEnd);
        outcome.rebuiltIndex = index->isUsable();
    }
    if (undatedOffset >= 0) {
        // The line costs this walk only when it lies among the range's days. After the
        // range, every line of the range has been handed out; before it, none has, and
        // the fresh index reads the range alone.
        DayIndex::Range days;
        const bool located = index && index->isUsable() && index->range(fromDay, toDay, days);
        if (located && undatedOffset >= days.end)
            return outcome;
        if (located && undatedOffset < days.begin && mayWalkAgain) {
            PassOutcome again = walkRecordLines(context, filter, onLine, false);
            again.rebuiltIndex = true;
            return again;
        }
        outcome.kind = PassOutcome::Corrupted;
        outcome.corruptLine = undatedLine;
        outcome.message = corruptedText(undatedLine, Translate("The date is not valid"));
    }
    return outcome;
}

} // namespace

PassOutcome ForEachRecordLine(const PassContext &context, const RecordFilter &filter,
                              const LineCallback &onLine)
{
    return walkRecordLines(context, filter, onLine, true);
}

namespace {

// After a failure the table keeps the rows read before the failing line and the chart
// their points: a line cut or damaged late in the file must not hide the readings before
// it. A pass that was stopped or cancelled shows one empty row and no points, so printing
// and exports never carry the rows of an earlier view.
void resetAfterFailure(PassResult &result, double bottomIncrement, bool legend, int cells)
{
    result.rows.assign(1, QStringList());
    for (int i = 0; i < cells; ++i)
        result.rows.front().append(QString());
    result.ShownRows = 0;
    result.chart = ChartBuilder(bottomIncrement).finish(legend);
}

// True when the pass did not finish: the file could not be opened (the result keeps no
// rows, so the window keeps its view), the pass was stopped (one empty row) or a line
// could not be read (the rows before it).
bool passFailed(PassResult &result, std::vector<QStringList> &rows, ChartBuilder &chart,
                double bottomIncrement, bool legend, int cells)
{
    switch (result.outcome.kind) {
    case PassOutcome::Done:
        return false;
    case PassOutcome::CannotOpen:
        return true;
    case PassOutcome::Corrupted:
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
    std::vector<QStringList> rows;
    result.outcome = ForEachRecordLine(context, filter, [&](const ParsedLine &line) {
        const QString dateTime = line.fields->dateTimeText();
        chart.noteReading(line.dateTime);
        double value = 0;
        // NODATA and texts that are no finite number go into the table only.
        if (valueOf(line.fields->valueText, value))
            chart.addValue(0, value, dateTime);
        rows.push_back({DatePart(dateTime), TimePart(dateTime), LineText(line.fields->valueText)});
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
        rows.push_back({QString(), QString(), QString()});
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
    std::vector<QStringList> rows;
    QString dateTime;
    std::string lastBytes;   // the row's date-time text as the file writes it
    std::string bytes;
    result.outcome = ForEachRecordLine(context, filter, [&](const ParsedLine &line) {
        // The variables of one reading share its date-time text and so one row. A line
        // whose date and time could be read is plain ASCII, so its bytes compare as its text
        // does, and the text is made once per row.
        const RecordLine &f = *line.fields;
        bytes.assign(f.dateText);
        if (f.kind == LineKind::Tabs9) {
            bytes += ' ';
            bytes.append(f.timeText);
        }
        if (rows.empty() || bytes != lastBytes) {
            lastBytes.swap(bytes);
            dateTime = f.dateTimeText();
            QStringList row;
            row.reserve(cells);
            row.append(DatePart(dateTime));
            row.append(TimePart(dateTime));
            for (int i = 2; i < cells; ++i)
                row.append(QString());
            rows.push_back(std::move(row));
            if (rows.size() % 100 == 0 && context.observer)
                context.observer->statusText(
                    TranslateFormat("Show %i records ...", static_cast<int>(rows.size())));
        }
        const int column = columnKeys.FindColumnKey(line.key);
        chart.noteReading(line.dateTime);
        double value = 0;
        if (valueOf(line.fields->valueText, value))
            chart.addValue(column >= 0 && column < ChartSeriesCount ? column : -1, value, dateTime);
        if (column >= 0 && column < TColumnKeys::MaxKeys)
            rows.back()[column + 2] = LineText(line.fields->valueText);
        return true;
    });
    if (passFailed(result, rows, chart, kIncrement, true, cells)) {
        result.statusText = Translate("Done.");
        return result;
    }
    result.ShownRows = static_cast<int>(std::min<std::size_t>(rows.size(), INT_MAX));
    if (rows.empty()) {
        QStringList empty;
        for (int i = 0; i < cells; ++i)
            empty.append(QString());
        rows.push_back(std::move(empty));
    }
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
    const qsizetype blank = dateTimeText.lastIndexOf(QLatin1Char(' '));
    return blank < 0 ? QString() : StripLeadingZero(dateTimeText.left(blank));
}

QString TimePart(const QString &dateTimeText)
{
    const qsizetype blank = dateTimeText.lastIndexOf(QLatin1Char(' '));
    return blank < 0 ? QString() : dateTimeText.mid(blank + 1);
}
