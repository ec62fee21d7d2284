/*
 * Turns run summaries into a JUnit XML report, with one testsuite per run and one testcase per
 * board. writeJUnit gets the whole text from junitXml, which has buildJUnit fill a pugixml
 * document and then serializes it. buildJUnit counts failures, errors and skips per run and adds
 * them up for the root, while addBoard writes the matching elements. Both ask runError whether a
 * run ended badly, so the counts and the elements agree.
 */
#include "record/junit.h"

#include <pugixml.hpp>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <sstream>
#include <system_error>
#include <utility>

#include "common/visible_text.h"

namespace fifo::record {

namespace {

constexpr const char* testClass = "fifo-depth-test";

// The times are wall-clock readings in the record, so an end before the start counts as 0 and not
// as a negative duration.
double seconds(const RunSummary& run) {
    return std::max(0.0, std::chrono::duration<double>(run.ended - run.started).count());
}

std::string secondsText(double value) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.3f", value);
    return buffer;
}

// Every attribute value and text goes in through these. A text from outside (a board
// name, a host, a failure's text read from a record) may hold characters that XML 1.0
// forbids even as character references (&#27;), and the whole file would then be
// unreadable for CI: they are shown as the console shows them ("\\x1B").
void setAttribute(pugi::xml_node node, const char* name, std::string_view value) {
    // The converted text is a temporary that lives to the end of this statement; pugixml copies
    // the characters into the document.
    node.append_attribute(name) = common::visibleText(value).c_str();
}

void setAttribute(pugi::xml_node node, const char* name, unsigned long long value) {
    node.append_attribute(name) = value;
}

std::string boardCaseName(const BoardTally& board) {
    return "board " + std::to_string(board.board.index) + ": " + board.board.name;
}

// "pass 3 at 2026-12-15T09:30:00.300Z: what", on a line of its own in a failure's text.
void appendFailedPass(std::string& text, const FailedPass& f) {
    text += "pass " + std::to_string(f.pass) + " at " + formatUtc(f.time) + ": ";
    common::appendVisible(text, f.what);
    text += '\n';
}

// Why the run did not end as asked, or empty.
std::string runError(const RunSummary& run, const BoardTally& board) {
    // This test has to come first, since the ones below dereference `reason`. An early stop is
    // looked at last, so it is reported only for a run that otherwise ended cleanly.
    if (!run.reason) {
        return "the run ended abruptly after pass " + std::to_string(board.lastPass);
    }
    if (*run.reason == EndReason::libraryExit) {
        return "run interrupted: the driver library ended the program";
    }
    if (!run.endedCleanly()) {
        return "the run ended early: " + std::string(endReasonName(*run.reason));
    }
    if (run.stoppedEarly) {
        return "run interrupted after pass " + std::to_string(board.lastPass);
    }
    return {};
}

void addProperty(pugi::xml_node properties, const char* name, const std::string& value) {
    pugi::xml_node property = properties.append_child("property");
    setAttribute(property, "name", name);
    setAttribute(property, "value", value);
}

void addBoard(pugi::xml_node suite, const RunSummary& run, const BoardTally& board) {
    pugi::xml_node test = suite.append_child("testcase");
    setAttribute(test, "classname", testClass);
    setAttribute(test, "name", boardCaseName(board));
    // Each case carries the whole run's duration, as the boards have no times of their own here.
    // The cases of a run with 3 boards thus add up to three times the suite's time.
    setAttribute(test, "time", secondsText(seconds(run)));
    // Without limits no reading could be marginal, so the property is left out instead of showing
    // a 0 that looks like a check.
    if (run.limits) {
        // Passes with marginal readings and none out of limits: they passed.
        addProperty(test.append_child("properties"), "marginal", std::to_string(board.marginal));
    }
    if (board.failed > 0) {
        // A reading out of limits says what it read and what was allowed.
        const std::string message = !board.firstLimitLine.empty()
                                        ? board.firstLimitLine
                                        : std::to_string(board.failed) + " of " +
                                              std::to_string(board.passes) + " passes failed";
        std::string text;
        for (const FailedPass& f : board.firstFailed) {
            appendFailedPass(text, f);
        }
        // `firstFailed` holds only the first failures. With 12 failed passes and 10 of them kept,
        // the text goes on with "and 2 more failed passes, the last: " and that pass.
        if (board.failed > board.firstFailed.size()) {
            text += "and " + std::to_string(board.failed - board.firstFailed.size()) +
                    " more failed passes, the last: ";
            appendFailedPass(text, *board.last);
        }
        pugi::xml_node failure = test.append_child("failure");
        setAttribute(failure, "message", message);
        setAttribute(failure, "type", "failed passes");
        failure.text() = text.c_str();
    }
    // Independent of the failure above: a board with failed passes in a run that ended badly gets
    // both elements.
    if (const std::string error = runError(run, board); !error.empty()) {
        pugi::xml_node node = test.append_child("error");
        setAttribute(node, "message", error);
        setAttribute(node, "type", run.reason ? endReasonName(*run.reason) : "abrupt");
    }
    // A run that broke off before its first pass gives its boards both an error and this element.
    if (board.passes == 0) {
        setAttribute(test.append_child("skipped"), "message", "no pass ran");
    }
}

// Returns false in every case, so that a caller can set the message and leave in one statement.
// `code` is an errno value.
bool fileError(const std::string& path, int code, std::string& error) {
    error = "cannot write the JUnit file " + path + ": " + std::generic_category().message(code);
    return false;
}

void buildJUnit(const std::vector<RunSummary>& runs, pugi::xml_document& doc) {
    // Added explicitly so that the encoding is named; pugixml writes a default declaration only
    // when the document has none.
    pugi::xml_node declaration = doc.append_child(pugi::node_declaration);
    setAttribute(declaration, "version", "1.0");
    setAttribute(declaration, "encoding", "UTF-8");

    std::uint64_t tests = 0;
    std::uint64_t failures = 0;
    std::uint64_t errors = 0;
    double time = 0;
    pugi::xml_node suites = doc.append_child("testsuites");
    setAttribute(suites, "name", testClass);
    for (const RunSummary& run : runs) {
        pugi::xml_node suite = suites.append_child("testsuite");
        std::uint64_t runFailures = 0;
        std::uint64_t runErrors = 0;
        std::uint64_t skipped = 0;
        // The conditions must stay the same as those in addBoard, or the suite's counts no longer
        // match its elements. A board counts at most once in each figure, however many passes
        // failed, but may count in several figures.
        for (const BoardTally& board : run.boards) {
            runFailures += board.failed > 0 ? 1 : 0;
            runErrors += runError(run, board).empty() ? 0 : 1;
            skipped += board.passes == 0 ? 1 : 0;
        }
        setAttribute(suite, "name", "FIFO depth test run " + formatUtc(run.started));
        setAttribute(suite, "tests", run.boards.size());
        setAttribute(suite, "failures", runFailures);
        setAttribute(suite, "errors", runErrors);
        setAttribute(suite, "skipped", skipped);
        setAttribute(suite, "timestamp", formatUtc(run.started));
        setAttribute(suite, "time", secondsText(seconds(run)));
        // The attribute is left out when the record names no host.
        if (!run.host.empty()) {
            setAttribute(suite, "hostname", run.host);
        }
        pugi::xml_node properties = suite.append_child("properties");
        addProperty(properties, "program", run.program);
        addProperty(properties, "version", run.version);
        addProperty(properties, "library", run.library);
        addProperty(properties, "passes", std::to_string(run.passes()));
        addProperty(properties, "failed", std::to_string(run.failed()));
        addProperty(properties, "end",
                    run.reason ? std::string(endReasonName(*run.reason)) : "abrupt");
        for (const BoardTally& board : run.boards) {
            addBoard(suite, run, board);
        }
        tests += run.boards.size();
        failures += runFailures;
        errors += runErrors;
        // Sums the runs' durations, so runs that overlapped in time count in full.
        time += seconds(run);
    }
    // The totals are known only after the loop; attributes can still be added to a node that
    // already has children.
    setAttribute(suites, "tests", tests);
    setAttribute(suites, "failures", failures);
    setAttribute(suites, "errors", errors);
    setAttribute(suites, "time", secondsText(time));
}

}  // namespace

std::string junitXml(const std::vector<RunSummary>& runs) {
    pugi::xml_document doc;
    buildJUnit(runs, doc);
    std::ostringstream out;
    doc.save(out, "  ", pugi::format_default, pugi::encoding_utf8);
    return std::move(out).str();
}

bool writeJUnit(const std::vector<RunSummary>& runs, const std::string& path, std::string& error) {
    // Built before the file is opened, because opening it empties whatever report was there.
    const std::string text = junitXml(runs);
    // Binary mode keeps the line ends as they were serialized, on Windows too.
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        return fileError(path, errno, error);
    }
    std::fwrite(text.data(), 1, text.size(), file);
    // Saved before fclose, which may change errno.
    const int code = std::ferror(file) != 0 ? errno : 0;
    // fclose comes first in the condition so that it runs even after a failed write. It also
    // flushes what is still buffered, so a full disk may show only here. An earlier write error
    // takes precedence in the message.
    if (std::fclose(file) != 0 || code != 0) {
        return fileError(path, code != 0 ? code : errno, error);
    }
    return true;
}

}  // namespace fifo::record
