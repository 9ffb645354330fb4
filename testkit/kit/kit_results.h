// The test kit runner's reading of results, kept apart from running programs so that its
// tests can feed it text: GoogleTest's XML as it writes it, and the comparison of what a run
// may leave behind (names of keys, folders and files) before and after it.
#pragma once

#include <set>
#include <string>
#include <vector>

namespace kit {

struct TestCase {
    std::string name;     // Suite.Test
    std::string outcome;  // "passed", "failed" or "skipped"
    std::string message;  // the skip's reason
};

int count(const std::vector<TestCase>& tests, const char* outcome);

// The tests that ran, in the order of the XML; a failure's message is its first lines,
// indented under the name, a skip's its reason, each without GoogleTest's "file:line".
std::vector<TestCase> parseResults(const std::string& xml);

// New names after a run: those of the run (`left`), and those in the temp folder that are not
// named as the tests name theirs, which other programs may have made (`others`).
struct Leftovers {
    std::vector<std::string> left;
    std::vector<std::string> others;
};

Leftovers leftovers(const std::set<std::string>& before, const std::set<std::string>& after);

// The check as GoogleTest's XML of one test, Leftovers.NothingOfTheRunIsLeftBehind, failed
// with the names left behind.
std::string leftoversXml(const Leftovers& found);

}  // namespace kit
