/*
 * Reads the limits files named by one option text, in either of its two forms. indexedForm() picks
 * the form from the start of the text, load() reads a single file, and loadLimitsOption() fills
 * either `all` or `byIndex`. The first fault ends the reading, and limits already read are dropped
 * with it.
 */
#include "cli/limits_option.h"

#include <cctype>
#include <charconv>

namespace fifo::cli {

namespace {

// "0=a.csv" is indexed; "lim.csv" and "12" are not, and neither is "-1=a.csv", which is therefore
// read as one path. The cast is needed because isdigit is undefined for negative char values.
bool indexedForm(std::string_view text) {
    std::size_t digits = 0;
    while (digits < text.size() && std::isdigit(static_cast<unsigned char>(text[digits])) != 0) {
        ++digits;
    }
    return digits > 0 && digits < text.size() && text[digits] == '=';
}

std::optional<limits::Limits> load(const std::string& path, std::string& error) {
    if (path.empty()) {
        error = "the path is empty; name the limits file";
        return std::nullopt;
    }
    limits::Loaded loaded = limits::loadLimits(path);
    if (!loaded.limits) {
        error = loaded.error;
        return std::nullopt;
    }
    return std::move(loaded.limits);
}

}  // namespace

std::optional<LimitsOption> loadLimitsOption(std::string_view text, std::string& error) {
    LimitsOption option;
    if (!indexedForm(text)) {
        option.all = load(std::string(text), error);
        return option.all ? std::optional(std::move(option)) : std::nullopt;
    }
    while (true) {
        const std::size_t comma = text.find(',');
        const std::string_view item = text.substr(0, comma);
        const std::size_t equals = item.find('=');
        int index = 0;
        const auto [end, code] = std::from_chars(item.data(), item.data() + equals, index);
        if (equals == std::string_view::npos || equals == 0 || code != std::errc{} ||
            end != item.data() + equals || index < 0) {
            error = "'" + std::string(item) + "' is not INDEX=FILE";
            return std::nullopt;
        }
        std::optional<limits::Limits> limits = load(std::string(item.substr(equals + 1)), error);
        if (!limits) {
            return std::nullopt;
        }
        // emplace keeps an existing entry and reports false, so "0=a.csv,0=b.csv" ends here. The
        // second file has been read by then, so a fault in it is reported before the duplicate.
        if (!option.byIndex.emplace(index, std::move(*limits)).second) {
            error = "board " + std::to_string(index) + " is given a limits file twice";
            return std::nullopt;
        }
        if (comma == std::string_view::npos) {
            break;
        }
        text.remove_prefix(comma + 1);
    }
    return option;
}

}  // namespace fifo::cli
