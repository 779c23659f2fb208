/*
 * Chooses the time axis ticks by trying the round steps from the finest to the coarsest. ticksOf
 * builds and labels every tick of one step inside the visible span, and fits checks those labels
 * against the axis length and the gap. The first step whose labels fit is taken. When none fits,
 * the coarsest step with a tick inside the span gives one label, the one nearest the middle. Steps
 * in seconds are worked out in whole seconds; months and years go through QDate.
 */
#include "viewer/core/time_axis.h"

#include "viewer/core/record_reader.h"

#include <QDate>
#include <algorithm>
#include <climits>
#include <cmath>

#include "viewer/core/names.h"

namespace viewer_core {

namespace {

constexpr long long kDay = 86400;
// Day number 2 (1.1.1900) was a Monday: weeks start on Mondays.
constexpr long long kMonday = 2 * kDay;

// A round step of seconds, months or years; days() gives its length for comparing with the span,
// for example {Seconds, 3600} as 1/24 day.
struct Step {
    enum Unit { Seconds, Months, Years };
    Unit unit;
    long long amount;
    double days() const
    {
        switch (unit) {
        case Seconds: return double(amount) / kDay;
        case Months: return amount * 30.0;
        case Years: break;
        }
        return amount * 365.0;
    }
};

// Ordered by growing length. The first step that fits is therefore the finest, and the fallback's
// reverse walk starts at the coarsest.
const Step kSteps[] = {
    {Step::Seconds, 1}, {Step::Seconds, 2}, {Step::Seconds, 5}, {Step::Seconds, 10},
    {Step::Seconds, 15}, {Step::Seconds, 30}, {Step::Seconds, 60}, {Step::Seconds, 120},
    {Step::Seconds, 300}, {Step::Seconds, 600}, {Step::Seconds, 900}, {Step::Seconds, 1800},
    {Step::Seconds, 3600}, {Step::Seconds, 7200}, {Step::Seconds, 10800}, {Step::Seconds, 21600},
    {Step::Seconds, 43200}, {Step::Seconds, kDay}, {Step::Seconds, 2 * kDay},
    {Step::Seconds, 7 * kDay}, {Step::Seconds, 14 * kDay}, {Step::Months, 1}, {Step::Months, 2},
    {Step::Months, 3}, {Step::Months, 6}, {Step::Years, 1}, {Step::Years, 2}, {Step::Years, 5},
    {Step::Years, 10}, {Step::Years, 20}, {Step::Years, 50}, {Step::Years, 100},
    {Step::Years, 200}, {Step::Years, 500}, {Step::Years, 1000},
};

// Rounds toward minus infinity: floorDiv(-1, 86400) is -1 where plain division gives 0, so a time
// before day 0 falls on the day before.
long long floorDiv(long long a, long long b)
{
    long long q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return q;
}

QString dateText(const QDate &date)
{
    // The form "d.M.yyyy" put together by hand: the locale's formatting costs a chart
    // thousands of calls while it looks for the step that fits.
    const int year = date.year();
    // The hand-built form is used only for four-digit years; any other year uses QDate's own
    // formatting.
    if (year < 1000 || year > 9999)
        return date.toString(QStringLiteral("d.M.yyyy"));
    char text[16];
    int n = 0;
    // Writes value's digits padded with leading zeros to at least `least` digits: digits(7, 4)
    // collects "7000" backwards and writes "0007".
    const auto digits = [&](int value, int least) {
        char reversed[8];
        int k = 0;
        do {
            reversed[k++] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value > 0 || k < least);
        while (k > 0)
            text[n++] = reversed[--k];
    };
    digits(date.day(), 1);
    text[n++] = '.';
    digits(date.month(), 1);
    text[n++] = '.';
    digits(year, 4);
    return QString::fromLatin1(text, n);
}

// "hh:nn" or "hh:nn:ss" of a second of the day.
QString timeText(long long second, bool withSeconds)
{
    // Hours, minutes and seconds, each written as two digits, so second 3725 becomes "01:02:05".
    const int parts[3] = {static_cast<int>(second / 3600), static_cast<int>(second / 60 % 60),
                          static_cast<int>(second % 60)};
    char text[8];
    int n = 0;
    for (int i = 0; i < (withSeconds ? 3 : 2); ++i) {
        if (i > 0)
            text[n++] = ':';
        text[n++] = static_cast<char>('0' + parts[i] / 10 % 10);
        text[n++] = static_cast<char>('0' + parts[i] % 10);
    }
    return QString::fromLatin1(text, n);
}

// The ticks of one step between two date-time numbers, labelled in the step's form.
std::vector<TimeTick> ticksOf(const Step &step, double origin, double minX, double maxX)
{
    std::vector<TimeTick> out;
    const double from = origin + minX;
    const double to = origin + maxX;
    auto add = [&](double dateTime, QStringList lines) {
        const double x = dateTime - origin;
        if (x >= minX && x <= maxX)
            out.push_back({x, std::move(lines)});
    };
    if (step.unit == Step::Seconds) {
        // Steps of whole weeks count from a Monday, so weekly ticks fall on Mondays; other steps
        // count from midnight of day 0. k is then the first multiple of the step at or after the
        // span's start, with 1e-9 absorbing rounding. For example, a step of 3600 and a start at
        // 10:20 put the first tick at 11:00.
        const long long offset = step.amount % (7 * kDay) == 0 ? kMonday : 0;
        // Whole seconds as integers, so round steps stay exact.
        long long k = static_cast<long long>(std::ceil((from * kDay - offset) / step.amount - 1e-9));
        // LLONG_MIN is never a tick's day, so the first tick always builds its date text.
        long long textDay = LLONG_MIN;
        QString dayText;
        for (;; ++k) {
            const long long t = offset + k * step.amount;
            const double dateTime = double(t) / kDay;
            if (dateTime > to)
                break;
            const long long day = floorDiv(t, kDay);
            const long long second = t - day * kDay;
            // Ticks of one day share its date text.
            if (day != textDay) {
                textDay = day;
                dayText = dateText(DateOfDayNumber(static_cast<int>(day)));
            }
            QStringList lines{dayText};
            // Steps shorter than a day add the time below the date, with seconds only for steps
            // shorter than a minute.
            if (step.amount < kDay)
                lines << timeText(second, step.amount < 60);
            add(dateTime, std::move(lines));
        }
        return out;
    }
    // Month and year ticks start from the date of the span's first day.
    const QDate start = DateOfDayNumber(static_cast<int>(std::floor(from)));
    if (step.unit == Step::Months) {
        long long month = start.year() * 12LL + start.month() - 1;
        // Rounds up to a multiple of the step counted from month 0 of year 0. With 3-month steps
        // and a start in May (index 4), the first tick is 1 July (index 6); ticks before the span
        // are dropped by add.
        month = floorDiv(month + step.amount - 1, step.amount) * step.amount;
        for (;; month += step.amount) {
            const QDate first(static_cast<int>(month / 12), static_cast<int>(month % 12) + 1, 1);
            // Stops at the first date QDate cannot hold or past the span's end.
            if (!first.isValid() || DayNumber(first) > to)
                break;
            add(DayNumber(first), {dateText(first)});
        }
        return out;
    }
    // Years round up to a multiple of the step as well: with step 50 and a start in 1937,
    // floorDiv(1986, 50) * 50 gives 1950.
    long long year = floorDiv(start.year() + step.amount - 1, step.amount) * step.amount;
    for (;; year += step.amount) {
        const QDate first(static_cast<int>(year), 1, 1);
        if (!first.isValid() || DayNumber(first) > to)
            break;
        add(DayNumber(first), {QString::number(year)});
    }
    return out;
}

bool fits(const std::vector<TimeTick> &ticks, double minX, double maxX, const TimeAxisRoom &room)
{
    // scale turns days into pixels. share is what each label may take when the room is shared: 4
    // ticks on 500 pixels leave 100 each.
    const double scale = room.pixels / (maxX - minX);
    const double share = room.pixels / double(ticks.size() + 1);
    double previousRight = -1e300;
    for (const TimeTick &tick : ticks) {
        double width = 0;
        for (const QString &line : tick.lines)
            width = std::max(width, room.lineWidth ? room.lineWidth(line) : 7.0 * line.size());
        if (room.sharedRoom && width + room.gap > share)
            return false;
        const double at = (tick.x - minX) * scale;
        // A label is centred on its tick and must start at least gap pixels to the right of the
        // previous label's end.
        if (at - width / 2 < previousRight + room.gap)
            return false;
        previousRight = at + width / 2;
    }
    return true;
}

}  // namespace

TimeAxisLayout LayoutTimeAxis(double origin, double minX, double maxX, const TimeAxisRoom &room)
{
    TimeAxisLayout layout;
    const double span = maxX - minX;
    // NaN and infinite values fail these tests. The limit of 3e6 days keeps each day number passed
    // to DateOfDayNumber within int range.
    if (!std::isfinite(origin) || !std::isfinite(minX) || !std::isfinite(maxX) || !(span > 0)
        || !(room.pixels > 0) || std::fabs(origin + minX) > 3e6 || std::fabs(origin + maxX) > 3e6)
        return layout;
    // Steps grow, so the first that fits has the most labels that fit.
    for (const Step &step : kSteps) {
        // More ticks than pixels can never fit; do not build them.
        if (span / step.days() > room.pixels)
            continue;
        // A step with no tick inside the span, such as a year step on a span within one year, is
        // passed over, as is one whose labels overlap.
        std::vector<TimeTick> ticks = ticksOf(step, origin, minX, maxX);
        if (ticks.empty() || !fits(ticks, minX, maxX, room))
            continue;
        layout.ticks = std::move(ticks);
        layout.stepDays = step.days();
        return layout;
    }
    // Too narrow for two labels of any step: one, at the roundest time shown, near the
    // middle, tells at least where the chart stands.
    for (auto step = std::rbegin(kSteps); step != std::rend(kSteps); ++step) {
        // Walks from the coarsest step down until a step would give more ticks than pixels. The
        // first step with a tick inside the span decides the result whether or not its one label
        // fits.
        if (span / step->days() > room.pixels)
            break;
        const std::vector<TimeTick> ticks = ticksOf(*step, origin, minX, maxX);
        if (ticks.empty())
            continue;
        const double middle = (minX + maxX) / 2;
        const auto nearest = std::min_element(ticks.begin(), ticks.end(), [middle](const TimeTick &a, const TimeTick &b) {
            return std::fabs(a.x - middle) < std::fabs(b.x - middle);
        });
        std::vector<TimeTick> one{*nearest};
        if (fits(one, minX, maxX, room)) {
            layout.ticks = std::move(one);
            layout.stepDays = step->days();
        }
        break;
    }
    return layout;
}

} // namespace viewer_core
