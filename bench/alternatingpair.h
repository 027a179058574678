#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <variant>

// One measurement of a side: its milliseconds, or why it could not be had.
using SideMeasurement = std::variant<double, std::string>;

// Measures the two sides of a pair in turn, runs times each, and prints
// "A ms" and "B ms" lines for run-pairs.sh. Round 0 warms both sides and is
// dropped; the side going first turns each round, so neither always meets
// the caches the other left. The first failure prints "error=..." and ends
// the pair with 1.
inline int
RunAlternatingPair(int runs, const std::function<SideMeasurement(bool sideA, int round)>& measure) {
    for (int round = 0; round <= runs; ++round) {
        for (int k = 0; k < 2; ++k) {
            const bool sideA = (round + k) % 2 == 0;
            const SideMeasurement measured = measure(sideA, round);
            if (const auto* failure = std::get_if<std::string>(&measured)) {
                std::printf("error=%s\n", failure->c_str());
                return 1;
            }
            if (round > 0)
                std::printf("%s %.1f\n", sideA ? "A" : "B", std::get<double>(measured));
            std::fflush(stdout);
        }
    }
    return 0;
}
