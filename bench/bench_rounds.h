// What the live-loop benchmarks share: rounds of the console against its
// minimal program, one after the other, and the median time of each.
#ifndef ZOR3DOF_BENCH_ROUNDS_H
#define ZOR3DOF_BENCH_ROUNDS_H

#include <algorithm>
#include <cstdio>
#include <vector>

struct RoundMedians {
    double console;  // seconds
    double minimal;
};

inline double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Each timing function takes the number of keys and gives the seconds, or
// a negative value when its program did not finish; then the run fails.
inline bool runRounds(int rounds, int keys, double (*timeConsole)(int), double (*timeMinimal)(int),
                      RoundMedians* medians) {
    std::vector<double> consoleTimes;
    std::vector<double> minimalTimes;
    for (int round = 0; round < rounds; ++round) {
        consoleTimes.push_back(timeConsole(keys));
        minimalTimes.push_back(timeMinimal(keys));
        if (consoleTimes.back() < 0 || minimalTimes.back() < 0) {
            std::fprintf(stderr, "round %d did not finish\n", round + 1);
            return false;
        }
    }
    *medians = {median(consoleTimes), median(minimalTimes)};
    return true;
}

#endif
