#include "kit_results.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace kit {

namespace {

// Enough of a failure's message to tell what went wrong; the rest is in the program's log.
constexpr int kFailureLines = 8;

// ---- GoogleTest's XML, as it writes it: one <testcase .../> or <testcase ...>...</testcase>
// per test, its outcome in the result attribute and in <failure> children.

std::string unescape(std::string text) {
    const std::pair<const char*, const char*> entities[] = {
        {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}, {"&#x0A;", "\n"}, {"&amp;", "&"}};
    for (const auto& [entity, plain] : entities) {
        for (size_t at = text.find(entity); at != std::string::npos; at = text.find(entity, at + 1)) {
            text.replace(at, strlen(entity), plain);
        }
    }
    return text;
}

std::string attribute(const std::string& tag, const char* name) {
    const std::string key = std::string(" ") + name + "=\"";
    const size_t start = tag.find(key);
    if (start == std::string::npos) {
        return {};
    }
    const size_t from = start + key.size();
    return unescape(tag.substr(from, tag.find('"', from) - from));
}

// GoogleTest starts a skip's message with "file:line" on a line of its own.
std::string withoutLocation(const std::string& message) {
    const size_t newline = message.find('\n');
    const size_t colon = message.rfind(':', newline);
    const bool located = newline != std::string::npos && colon != std::string::npos && colon + 1 < newline &&
                         message.find_first_not_of("0123456789", colon + 1) == newline;
    return located ? message.substr(newline + 1) : message;
}

// The start of a failure's message, indented under the test's name.
std::string firstLines(const std::string& text, int lines) {
    std::string out;
    size_t from = 0;
    for (int i = 0; i < lines && from < text.size(); ++i) {
        const size_t end = std::min(text.find('\n', from), text.size());
        out += "\n          " + text.substr(from, end - from);
        from = end + 1;
    }
    return out;
}

// Every name the tests give what they make starts with "Tessel" (keys) or "tessel" (folders).
bool namedByTheTests(const std::string& trace) {
    std::string last = trace.substr(trace.find_last_of('\\') + 1);
    std::transform(last.begin(), last.end(), last.begin(), [](unsigned char c) { return tolower(c); });
    return last.rfind("tessel", 0) == 0;
}

}  // namespace

int count(const std::vector<TestCase>& tests, const char* outcome) {
    return static_cast<int>(
        std::count_if(tests.begin(), tests.end(), [&](const TestCase& t) { return t.outcome == outcome; }));
}

std::vector<TestCase> parseResults(const std::string& xml) {
    std::vector<TestCase> tests;
    for (size_t at = xml.find("<testcase "); at != std::string::npos; at = xml.find("<testcase ", at + 1)) {
        const size_t tagEnd = xml.find('>', at);
        if (tagEnd == std::string::npos) {
            break;
        }
        const std::string tag = xml.substr(at, tagEnd - at);
        std::string body;
        if (xml[tagEnd - 1] != '/') {
            const size_t close = xml.find("</testcase>", tagEnd);
            body = xml.substr(tagEnd, close == std::string::npos ? std::string::npos : close - tagEnd);
        }
        if (attribute(tag, "status") != "run") {
            continue;  // disabled or filtered out
        }
        TestCase test;
        const std::string suite = attribute(tag, "classname");
        test.name = (suite.empty() ? "" : suite + ".") + attribute(tag, "name");
        if (const size_t failure = body.find("<failure"); failure != std::string::npos) {
            test.outcome = "failed";
            const std::string tag = body.substr(failure, body.find('>', failure) - failure);
            test.message = firstLines(withoutLocation(attribute(tag, "message")), kFailureLines);
        } else if (attribute(tag, "result") == "skipped") {
            test.outcome = "skipped";
            const size_t skipped = body.find("<skipped");
            if (skipped != std::string::npos) {
                test.message = withoutLocation(
                    attribute(body.substr(skipped, body.find('>', skipped) - skipped), "message"));
            }
        } else {
            test.outcome = "passed";
        }
        tests.push_back(test);
    }
    return tests;
}

Leftovers leftovers(const std::set<std::string>& before, const std::set<std::string>& after) {
    Leftovers found;
    for (const std::string& trace : after) {
        if (before.count(trace) != 0) {
            continue;
        }
        // Other programs come and go in the temp folder during a run; anything else new, or
        // anything named as the tests name theirs, is the run's.
        const bool someoneElses = trace.rfind("%TEMP%\\", 0) == 0 && !namedByTheTests(trace);
        (someoneElses ? found.others : found.left).push_back(trace);
    }
    return found;
}

std::string leftoversXml(const Leftovers& found) {
    std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites tests=\"1\" name=\"AllTests\">\n"
        "  <testsuite name=\"Leftovers\" tests=\"1\">\n"
        "    <testcase name=\"NothingOfTheRunIsLeftBehind\" status=\"run\" result=\"completed\" "
        "classname=\"Leftovers\"";
    if (found.left.empty()) {
        return xml + " />\n  </testsuite>\n</testsuites>\n";
    }
    std::string message = "left behind:";
    for (const std::string& trace : found.left) {
        message += "&#x0A;";
        for (const char c : trace) {
            message += c == '&' ? "&amp;" : c == '<' ? "&lt;" : c == '"' ? "&quot;" : std::string(1, c);
        }
    }
    return xml + ">\n      <failure message=\"" + message + "\" type=\"\"/>\n    </testcase>\n" +
           "  </testsuite>\n</testsuites>\n";
}

}  // namespace kit
