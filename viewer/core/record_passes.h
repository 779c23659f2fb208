// The record passes: the readings of one variable or one device within a date range as
// table rows and chart points, read through the day index when it is valid. Also the
// line walk the passes share, which the device exports use to fill many devices at once.
#pragma once
#include "viewer/core/chart_series.h"
#include "viewer/core/record_reader.h"
#include "viewer/core/record_walk.h"
#include "viewer/core/text_rows.h"
#include <QDate>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <string>
#include <unordered_map>
#include <vector>

#include "viewer/core/names.h"

namespace viewer_core {

class DayIndex;
class LineIndex;
class StructureModel;

// The variable keys of the device view's columns, in column order (at most 100).
class TColumnKeys {
public:
    static constexpr int MaxKeys = 100;
    void ClearColumnKeys();
    // Appends a key ("%03i%03i%02i"); false when the list is full or the key is not a
    // record key. A key that is already in the list is stored again but found first.
    bool AddColumnKey(const QString &key);
    // Index of the first equal key, or -1.
    int FindColumnKey(const QString &key) const;
    int FindColumnKey(const RecordKey &key) const;
    int Count() const { return static_cast<int>(m_keys.size()); }
    const QStringList &Keys() const { return m_keys; }

private:
    QStringList m_keys;
    std::unordered_map<std::uint32_t, int> m_index;
};

// Where a pass reads: the current data file and its day index (may be null: full scan).
struct PassContext {
    QString fileName;
    DayIndex *index = nullptr;
    LineIndex *lines = nullptr;           // each device's lines (may be null: no such index)
    PassObserver *observer = nullptr;     // status texts; null = silent
    const CancelFlag *cancel = nullptr;   // ClosingFlag
};
// The context of a model's current file and index.
PassContext ContextOf(StructureModel &model, PassObserver *observer = nullptr,
                      const CancelFlag *cancel = nullptr);

// The date filter, both ends inclusive whole days, and an optional key filter.
struct RecordFilter {
    QDate from;            // invalid: no lower end
    QDate to;              // invalid: no upper end
    int net = -1;          // -1: any; otherwise lines of this net only
    int device = -1;       // with net: lines of this device only
    int variable = -1;     // with net and device: lines of this variable only
};

// One line that passed the filter, handed to the walk's callback.
struct ParsedLine {
    // Views into the line, valid during the call: the fields a view reads (SplitValueFields;
    // the names are not cut).
    const RecordLine *fields = nullptr;
    RecordKey key;
    int day = 0;                 // day number of its date
    double dateTime = 0;         // date-time number
    std::int64_t lineNumber = 0; // 1-based
    std::int64_t offset = 0;     // byte offset of the line
};

// How a walk or pass ended.
struct PassOutcome {
    enum Kind { Done, CannotOpen, Corrupted, Cancelled, Stopped };
    Kind kind = Done;
    QString message;              // translated text for the message box (caption "Error")
    std::int64_t corruptLine = 0; // line number of a Corrupted file (the first damaged line)
    std::int64_t linesRead = 0;   // lines read from the file (all keys)
    bool usedIndex = false;       // read through the day index
    bool usedLineIndex = false;   // read only the device's lines through the line index
    bool rebuiltIndex = false;    // a full scan rebuilt the index
    // Corrupted only by lines that could not be read: every other line was handed out.
    // False when the reading itself failed (the lines after the failure are missing).
    bool complete = false;
    DamagedLines damaged;         // the lines of the key within the range that could not be read
};

// Calls onLine(const ParsedLine &) -> bool for every line of the filter's key whose date
// lies in the range, in file order. Reads only the range's days when the index matches
// the file, and of those only the device's lines when the line index matches too;
// otherwise reads the whole file and rebuilds both indexes. The lines handed out are the
// same either way. An empty line ends the file. A line of the key that cannot be read
// (too long, impossible date or time) is left out and named when the range holds it
// (outcome Corrupted, complete); lines of other keys (headers, foreign keys) are skipped.
// The callback returns false to stop (outcome Stopped).
template <typename OnLine>
PassOutcome ForEachRecordLine(const PassContext &context, const RecordFilter &filter, OnLine &&onLine);

// The result of a record pass, ready for the table and the chart.
struct PassResult {
    PassOutcome outcome;
    // Data rows: exactly ShownRows rows, or one empty row when none. Lines that cannot be
    // read are left out; when the file cannot be read to its end, the rows before that
    // (and their points). Variable view: date, time, value. Device view: date, time, then
    // the value texts of the columns (a row may be shorter than the column count: missing
    // cells are empty). Empty when the file could not be opened (the window keeps its view).
    TextRows rows;
    int ShownRows = 0;
    ChartData chart;
    // Status bar text at the end: "Hotovo." (variable view) or Translate("Done.").
    QString statusText;
};

// The readings of one variable ("%03i%03i%02i") between from and to.
PassResult LoadVariableRecords(const PassContext &context, const QString &variableKey,
                               const QDate &from, const QDate &to);
// The readings of one device ("%03i%03i"), one row per reading time, with the columns of
// columnKeys (the first ten also as chart series).
PassResult LoadDeviceRecords(const PassContext &context, const QString &deviceKey,
                             const TColumnKeys &columnKeys, const QDate &from, const QDate &to);

// The status text of a view that came out empty: the time filter holds no readings, and
// the first and last day of the file's readings. Empty when the file has no readable date.
QString EmptyRangeText(const StructureModel &model);

// Cutting a date-time text for the table: the text before / after the last blank; the
// date loses one leading "0".
QString DatePart(const QString &dateTimeText);
QString TimePart(const QString &dateTimeText);
QString StripLeadingZero(const QString &text);

// Where DatePart and TimePart cut a date-time text, for the bytes of a record line as for
// text: the date is [dateBegin, dateEnd) without one leading "0", the time [timeBegin,
// timeEnd). Nothing is found in a text without a blank.
struct DateTimeCut {
    bool found = false;
    qsizetype dateBegin = 0;
    qsizetype dateEnd = 0;
    qsizetype timeBegin = 0;
    qsizetype timeEnd = 0;
};
template <typename View>
DateTimeCut CutDateTime(const View &text)
{
    DateTimeCut cut;
    const auto size = static_cast<qsizetype>(text.size());
    for (qsizetype blank = size; blank-- > 0;) {
        if (text[blank] == u' ') {
            cut.found = true;
            cut.dateBegin = blank > 0 && text[0] == u'0' ? 1 : 0;
            cut.dateEnd = blank;
            cut.timeBegin = blank + 1;
            cut.timeEnd = size;
            break;
        }
    }
    return cut;
}

namespace record_pass_detail {

// The key test comes before any other work on a line, so the lines of other items cost
// one short comparison. Keys are compared whole: "001002123" is variable 123, never 12.
class KeyTest {
public:
    // A variable's whole key, or a device's or a net's prefix of a record key.
    explicit KeyTest(const RecordFilter &filter);
    enum class Result { Match, Other, NotAKey };
    // Whether the key is the filter's, another record key, or no record key at all. A
    // matching prefix is read into `key` as it is checked; a whole key is not read.
    Result test(std::string_view keyText, RecordKey &key) const
    {
        if (keyText.size() < 8 || keyText.size() > 9)
            return Result::NotAKey;
        std::uint64_t head;
        std::memcpy(&head, keyText.data(), sizeof head);
        if ((head & m_mask) == m_head) {
            if (m_whole ? keyText.size() == m_size && (m_size == 8 || keyText[8] == m_ninth)
                        : ParseRecordKey(keyText, key))
                return Result::Match;
        }
        return IsRecordKeyText(head, keyText) ? Result::Other : Result::NotAKey;
    }
    bool readsKey() const { return !m_whole; }

private:
    std::uint64_t m_head = 0;   // the bytes that must match, under m_mask
    std::uint64_t m_mask = 0;
    bool m_whole = false;       // a whole key of m_size characters
    std::size_t m_size = 0;
    char m_ninth = 0;
};

// Opens the file and chooses what to read; false when there is nothing to walk (the file
// cannot be opened, or the index says the range is empty): the outcome says which.
bool PrepareWalk(RecordWalk &walk, const PassContext &context, const RecordFilter &filter, PassOutcome &outcome);
// The outcome of a finished walk.
void FinishOutcome(RecordWalk::End end, const RecordWalk &walk, PassOutcome &outcome);
std::uint32_t DeviceOfKey(std::string_view keyText);

// Hands the lines of the filter's key that lie in the range to the pass.
template <typename OnLine>
class LineVisitor {
public:
    LineVisitor(const RecordFilter &filter, OnLine &onLine)
        : m_keyTest(filter), m_anyKey(filter.net < 0), m_onLine(onLine)
    {
        m_parsed.fields = &m_fields;
    }

    __attribute__((always_inline)) LineUse line(WalkLine &line)
    {
        if (m_anyKey) {
            const bool keyed = ParseRecordKey(line.key, m_parsed.key);
            if (line.needDevice)
                line.device = keyed ? m_parsed.key.packedDevice() : WalkLine::NoDevice;
            if (!keyed)
                return keyless(line);
        } else {
            if (line.needDevice)
                line.device = DeviceOfKey(line.key);
            const KeyTest::Result result = m_keyTest.test(line.key, m_parsed.key);
            if (result != KeyTest::Result::Match)
                return result == KeyTest::Result::Other ? LineUse::Other : keyless(line);
        }
        if (!line.readable())
            return LineUse::Own;
        return handOut(line) ? LineUse::Own : LineUse::Stop;
    }

private:
    // A line whose key cannot be read may be a reading of this pass's key: named where
    // its days are shown.
    static LineUse keyless(WalkLine &line)
    {
        if (line.damage != LineDamage::TooLong)
            line.damage = LineDamage::BadKey;
        return LineUse::Own;
    }

    __attribute__((always_inline)) bool handOut(const WalkLine &line)
    {
        SplitValueFields(line.text, line.shape, m_fields);
        if (!m_anyKey && !m_keyTest.readsKey())
            ParseRecordKey(line.key, m_parsed.key);
        m_parsed.day = line.day;
        m_parsed.dateTime = line.dateTime;
        m_parsed.lineNumber = line.number;
        m_parsed.offset = line.offset;
        return m_onLine(static_cast<const ParsedLine &>(m_parsed));
    }

    KeyTest m_keyTest;
    bool m_anyKey;
    OnLine &m_onLine;
    RecordLine m_fields;
    ParsedLine m_parsed;
};

} // namespace record_pass_detail

template <typename OnLine>
PassOutcome ForEachRecordLine(const PassContext &context, const RecordFilter &filter, OnLine &&onLine)
{
    PassOutcome outcome;
    RecordWalk walk(context.observer, context.cancel);
    if (!record_pass_detail::PrepareWalk(walk, context, filter, outcome))
        return outcome;
    record_pass_detail::LineVisitor<std::remove_reference_t<OnLine>> visitor(filter, onLine);
    const RecordWalk::End end = walk.walk(visitor);
    record_pass_detail::FinishOutcome(end, walk, outcome);
    return outcome;
}

} // namespace viewer_core
