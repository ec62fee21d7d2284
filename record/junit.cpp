#include "record/junit.h"

#include <pugixml.hpp>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <sstream>
#include <system_error>
#include <utility>

namespace fifo::record {

namespace {

constexpr const char* testClass = "fifo-depth-test";

double seconds(const RunSummary& run) {
    return std::max(0.0, std::chrono::duration<double>(run.ended - run.started).count());
}

std::string secondsText(double value) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.3f", value);
    return buffer;
}

std::string boardCaseName(const BoardTally& board) {
    return "board " + std::to_string(board.board.index) + ": " + board.board.name;
}

// Why the run did not end as asked, or empty.
std::string runError(const RunSummary& run, const BoardTally& board) {
    if (!run.reason) {
        return "the run ended abruptly after pass " + std::to_string(board.lastPass);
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
    property.append_attribute("name") = name;
    property.append_attribute("value") = value.c_str();
}

void addBoard(pugi::xml_node suite, const RunSummary& run, const BoardTally& board) {
    pugi::xml_node test = suite.append_child("testcase");
    test.append_attribute("classname") = testClass;
    test.append_attribute("name") = boardCaseName(board).c_str();
    test.append_attribute("time") = secondsText(seconds(run)).c_str();
    if (board.failed > 0) {
        const std::string message =
            std::to_string(board.failed) + " of " + std::to_string(board.passes) + " passes failed";
        std::string text;
        for (const FailedPass& f : board.firstFailed) {
            text += "pass " + std::to_string(f.pass) + " at " + formatUtc(f.time) + ": " + f.what +
                    "\n";
        }
        if (board.failed > board.firstFailed.size()) {
            text += "and " + std::to_string(board.failed - board.firstFailed.size()) +
                    " more failed passes, the last: pass " + std::to_string(board.last->pass) +
                    " at " + formatUtc(board.last->time) + ": " + board.last->what + "\n";
        }
        pugi::xml_node failure = test.append_child("failure");
        failure.append_attribute("message") = message.c_str();
        failure.append_attribute("type") = "failed passes";
        failure.text() = text.c_str();
    }
    if (const std::string error = runError(run, board); !error.empty()) {
        pugi::xml_node node = test.append_child("error");
        node.append_attribute("message") = error.c_str();
        node.append_attribute("type") =
            run.reason ? std::string(endReasonName(*run.reason)).c_str() : "abrupt";
    }
    if (board.passes == 0) {
        test.append_child("skipped").append_attribute("message") = "no pass ran";
    }
}

bool fileError(const std::string& path, int code, std::string& error) {
    error = "cannot write the JUnit file " + path + ": " + std::generic_category().message(code);
    return false;
}

}  // namespace

std::string junitText(const std::vector<RunSummary>& runs) {
    pugi::xml_document doc;
    pugi::xml_node declaration = doc.append_child(pugi::node_declaration);
    declaration.append_attribute("version") = "1.0";
    declaration.append_attribute("encoding") = "UTF-8";

    std::uint64_t tests = 0;
    std::uint64_t failures = 0;
    std::uint64_t errors = 0;
    double time = 0;
    pugi::xml_node suites = doc.append_child("testsuites");
    suites.append_attribute("name") = testClass;
    for (const RunSummary& run : runs) {
        pugi::xml_node suite = suites.append_child("testsuite");
        std::uint64_t runFailures = 0;
        std::uint64_t runErrors = 0;
        std::uint64_t skipped = 0;
        for (const BoardTally& board : run.boards) {
            runFailures += board.failed > 0 ? 1 : 0;
            runErrors += runError(run, board).empty() ? 0 : 1;
            skipped += board.passes == 0 ? 1 : 0;
        }
        suite.append_attribute("name") = ("FIFO depth test run " + formatUtc(run.started)).c_str();
        suite.append_attribute("tests") = static_cast<unsigned long long>(run.boards.size());
        suite.append_attribute("failures") = static_cast<unsigned long long>(runFailures);
        suite.append_attribute("errors") = static_cast<unsigned long long>(runErrors);
        suite.append_attribute("skipped") = static_cast<unsigned long long>(skipped);
        suite.append_attribute("timestamp") = formatUtc(run.started).c_str();
        suite.append_attribute("time") = secondsText(seconds(run)).c_str();
        if (!run.host.empty()) {
            suite.append_attribute("hostname") = run.host.c_str();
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
        time += seconds(run);
    }
    suites.append_attribute("tests") = static_cast<unsigned long long>(tests);
    suites.append_attribute("failures") = static_cast<unsigned long long>(failures);
    suites.append_attribute("errors") = static_cast<unsigned long long>(errors);
    suites.append_attribute("time") = secondsText(time).c_str();

    std::ostringstream text;
    doc.save(text, "  ", pugi::format_default, pugi::encoding_utf8);
    return std::move(text).str();
}

bool writeJUnit(const std::vector<RunSummary>& runs, const std::string& path, std::string& error) {
    const std::string text = junitText(runs);
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        return fileError(path, errno, error);
    }
    std::fwrite(text.data(), 1, text.size(), file);
    const int code = std::ferror(file) != 0 ? errno : 0;
    if (std::fclose(file) != 0 || code != 0) {
        return fileError(path, code != 0 ? code : errno, error);
    }
    return true;
}

bool claimJUnitFile(const std::string& path, std::string& error) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr || std::fclose(file) != 0) {
        return fileError(path, errno, error);
    }
    return true;
}

}  // namespace fifo::record
