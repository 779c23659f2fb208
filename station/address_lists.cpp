/*
 * Parses and writes comma-separated number lists such as "1,3,5-9". One scanner, scanList, splits
 * the text at ',', '-' and ']', turns each token into a number with tokenToInt and fills in the
 * numbers of a run. Each public parser passes its own accept rule for a token and its own append
 * rule that caps the list, so the parsers differ only in which numbers they take and in how they
 * stop at the cap. FormatAddressList goes the other way and writes a sorted list back in the same
 * run notation.
 */
#include "station/address_lists.h"

#include <algorithm>

#include "station/names.h"

namespace station {

namespace {

// A token converts when it is decimal digits, blanks around them allowed. At most nine
// digits: anything longer is not an address and would only overflow.
bool tokenToInt(const QString &token, int &value)
{
    // Trimming first lets " 12 " pass, but a blank between digits still fails the digit test
    // below. The nine-character cap applies to the trimmed text, so the largest value is
    // 999999999, which fits an int.
    const QString t = token.trimmed();
    if (t.isEmpty() || t.size() > 9)
        return false;
    int v = 0;
    for (QChar c : t) {
        if (c < '0' || c > '9')
            return false;
        v = v * 10 + (c.unicode() - '0');
    }
    value = v;
    return true;
}

// End means the text ran out. Fail means a token was refused, a ']' was met, or append asked to
// stop. Callers that want a verdict compare the result with End.
enum class Stop { End, Fail };

// The scanner both lists share. `accept` decides per token whether the list goes on;
// `append` takes each number and says whether there is room for more.
template <typename Accept, typename Append>
Stop scanList(const QString &text, Accept accept, Append append)
{
    int runStart = 0;   // 0: no run open (so a run from 0 is never expanded)
    qsizetype pos = 0;
    const qsizetype n = text.size();
    while (pos < n) {
        qsizetype end = pos;
        // A token runs to the next ',', '-' or ']', or to the end of the text. "1,,2" or a leading
        // comma therefore hands tokenToInt an empty token, and the list fails.
        while (end < n && text[end] != ',' && text[end] != '-' && text[end] != ']')
            ++end;
        int number = 0;
        if (!tokenToInt(text.mid(pos, end - pos), number) || !accept(number))
            return Stop::Fail;
        if (runStart != 0) {
            // For "5-9" the start 5 was stored at the '-', so k takes 6, 7 and 8 here before 9
            // itself is appended below. A reversed run such as "9-5" adds nothing in between and
            // gives 9 and 5.
            for (int k = runStart + 1; k < number; ++k) {
                if (!append(k))
                    return Stop::Fail;
            }
            runStart = 0;
        }
        // The number is stored before the separator after it is looked at, so a list that fails at
        // a following ']' still keeps this number.
        if (!append(number))
            return Stop::Fail;
        pos = end;
        // A separator at the very end ("1,2,") leaves pos at n, and the list then ends normally.
        if (pos < n) {
            if (text[pos] == '-')
                runStart = number;
            else if (text[pos] == ']')
                return Stop::Fail;
            ++pos;
        }
    }
    return Stop::End;
}

}  // namespace

bool IsValidListAddress(int address)
{
    return (address >= 1 && address <= 250) || (address >= 501 && address <= 999);
}

bool ParseDeviceAddressList(const QString &text, std::vector<int> &addresses)
{
    addresses.clear();
    const Stop stop = scanList(
        text, [](int number) { return IsValidListAddress(number); },
        [&addresses](int number) {
            // The check comes before the push, so the list never grows past MaxListAddresses. The
            // next address fails the list without being stored.
            if (static_cast<int>(addresses.size()) >= MaxListAddresses)
                return false;
            addresses.push_back(number);
            return true;
        });
    return stop == Stop::End;
}

std::vector<int> ParseNetNumberList(const QString &text, int maxNets)
{
    std::vector<int> nets;
    if (maxNets <= 0)
        return nets;
    // The Stop result is ignored: a bad token and the cap both just end the list. Append reports
    // false once the list is full, so "1,2,3" with maxNets 2 gives 1 and 2.
    scanList(
        text, [](int number) { return number <= 999; },
        [&nets, maxNets](int number) {
            nets.push_back(number);
            return static_cast<int>(nets.size()) < maxNets;
        });
    return nets;
}

bool ParseNetNumberList(const QString &text, int maxNets, std::vector<int> &nets)
{
    nets.clear();
    // With room for no net, only an empty text counts as a complete list.
    if (maxNets <= 0)
        return text.isEmpty();
    const Stop stop = scanList(
        text, [](int number) { return number <= 999; },
        [&nets, maxNets](int number) {
            // Here the check comes before the push, so exactly maxNets nets ("1,2" with maxNets 2)
            // still end normally and return true. Only one net more fails.
            if (static_cast<int>(nets.size()) >= maxNets)
                return false;
            nets.push_back(number);
            return true;
        });
    return stop == Stop::End;
}

bool ParseEditorDeviceList(const QString &text, std::vector<int> &addresses, bool primaryOnly)
{
    addresses.clear();
    const Stop stop = scanList(
        text,
        [primaryOnly](int number) {
            return primaryOnly ? number >= 1 && number <= 250 : IsValidListAddress(number);
        },
        [&addresses](int number) {
            addresses.push_back(number);
            return static_cast<int>(addresses.size()) <= MaxNetDevices;
        });
    return stop == Stop::End;
}

QString FormatAddressList(std::vector<int> addresses)
{
    addresses.erase(std::remove_if(addresses.begin(), addresses.end(),
                                   [](int a) { return !IsValidListAddress(a); }),
                    addresses.end());
    std::sort(addresses.begin(), addresses.end());
    addresses.erase(std::unique(addresses.begin(), addresses.end()), addresses.end());
    QString text;
    size_t i = 0;
    while (i < addresses.size()) {
        size_t j = i;
        // After sort and unique the values strictly ascend, so j stops at the first gap. For
        // example, 4,5,6,9 gives "4-6", and i then moves on to 9.
        while (j + 1 < addresses.size() && addresses[j + 1] == addresses[j] + 1)
            ++j;
        if (!text.isEmpty())
            text += ',';
        text += QString::number(addresses[i]);
        if (j > i)
            text += '-' + QString::number(addresses[j]);
        i = j + 1;
    }
    return text;
}

} // namespace station
