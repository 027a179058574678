/*
 * Turns failed checks into exceptions and exceptions into a report. A check throws WinCheckFailure
 * with the file, the line and the checked expression; RunWinTests catches it, prints it and goes
 * on with the next case. WIN_CHECK_EQ also prints both values, so a compared type needs a
 * WinCheckShow overload that accepts it. Code after a failed check does not run, so a case's
 * clean-up belongs in destructors.
 */
#pragma once

// A small test harness for the Windows platform tests, which run under Wine
// without Qt: each case is a function, a failed check ends its case with a
// message, and the program's exit code tells whether every case passed.

#include <cstdio>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

struct WinCheckFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Quotes, backslashes and bytes outside printable ASCII are escaped, which keeps the message ASCII
// under any code page. c is unsigned so that the shift gives a valid index: 0xC7 picks digits 12
// and 7 and prints as \xc7.
inline std::string WinCheckShow(const std::string& text) {
    std::ostringstream out;
    out << '"';
    for (const unsigned char c : text) {
        if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\')
            out << c;
        else
            out << "\\x"
                << "0123456789abcdef"[c >> 4] << "0123456789abcdef"[c & 15];
    }
    out << '"';
    return out.str();
}

inline std::string WinCheckShow(const std::u16string& text) {
    std::ostringstream out;
    out << "u\"";
    for (const char16_t c : text) {
        if (c >= 0x20 && c < 0x7f && c != u'"' && c != u'\\')
            out << char(c);
        else
            out << "\\u" << std::hex << unsigned(c) << std::dec << ' ';
    }
    out << '"';
    return out.str();
}

inline std::string WinCheckShow(long long value) {
    return std::to_string(value);
}

#define WIN_CHECK(condition)                                                                       \
    do {                                                                                           \
        if (!(condition))                                                                          \
            throw WinCheckFailure(std::string(__FILE__) + ":" + std::to_string(__LINE__) +         \
                                  ": check failed: " #condition);                                  \
    } while (false)

// Evaluates each argument once and keeps a copy, so the values reported are the ones compared.
#define WIN_CHECK_EQ(actual, expected)                                                             \
    do {                                                                                           \
        const auto winActual = (actual);                                                           \
        const auto winExpected = (expected);                                                       \
        if (!(winActual == winExpected))                                                           \
            throw WinCheckFailure(std::string(__FILE__) + ":" + std::to_string(__LINE__) + ": " +  \
                                  #actual " is " + WinCheckShow(winActual) + ", expected " +       \
                                  WinCheckShow(winExpected));                                      \
    } while (false)

struct WinTestCase {
    const char* name;
    std::function<void()> run;
};

inline int RunWinTests(const std::vector<WinTestCase>& cases) {
    int failed = 0;
    for (const WinTestCase& test : cases) {
        try {
            test.run();
            std::printf("PASS   %s\n", test.name);
        } catch (const std::exception& error) {
            // Reached for any std::exception, so an error thrown by the tested code also fails
            // just its own case.
            ++failed;
            std::printf("FAIL!  %s\n       %s\n", test.name, error.what());
        }
        // Flushed after each case, so the lines so far survive if a later case crashes the
        // process.
        std::fflush(stdout);
    }
    std::printf("%d passed, %d failed\n", int(cases.size()) - failed, failed);
    return failed == 0 ? 0 : 1;
}
