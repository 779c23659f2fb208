// The rounds of one benchmark figure: every figure is taken in several rounds, interleaved
// with what it is compared with, and the median is compared, with the spread beside it.
#pragma once
#include <algorithm>
#include <cstddef>
#include <vector>

struct Samples {
    std::vector<double> values;

    // 0 without any round.
    double median() const
    {
        if (values.empty())
            return 0;
        std::vector<double> v = values;
        std::sort(v.begin(), v.end());
        const std::size_t n = v.size();
        return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    }
    double min() const { return values.empty() ? 0 : *std::min_element(values.begin(), values.end()); }
    double max() const { return values.empty() ? 0 : *std::max_element(values.begin(), values.end()); }
};
