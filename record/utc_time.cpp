/*
 * Converts between time points and UTC text of a fixed layout. Writing splits the time into a
 * calendar day and a time of day and appends each field with leading zeros. Reading takes the
 * fields from fixed columns, checks separators, ranges and calendar, and only then reads the
 * optional fraction and the closing Z.
 */
#include "record/utc_time.h"

#include <charconv>
#include <cstdint>

namespace fifo::record {

namespace {

using namespace std::chrono;

// Pads to at least `digits` and cuts nothing: 7 in 3 digits becomes "007". The buffer holds any
// 64-bit number with its sign, so to_chars cannot run out of room.
void appendDigits(std::string& out, std::int64_t value, int digits) {
    char buffer[24];
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    for (auto n = end - buffer; n < digits; ++n) {
        out += '0';
    }
    out.append(buffer, end);
}

// A whole number of exactly `digits` digits at `text[at]`.
std::optional<int> digitsAt(std::string_view text, std::size_t at, std::size_t digits) {
    // Lets parseUtc ask for every field before it has checked the length of the text.
    if (at + digits > text.size()) {
        return std::nullopt;
    }
    int value = 0;
    for (std::size_t i = at; i < at + digits; ++i) {
        if (text[i] < '0' || text[i] > '9') {
            return std::nullopt;
        }
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

}  // namespace

void appendUtc(std::string& out, SystemTime time) {
    // floor rounds towards the past also before 1970, which keeps the time of day from going
    // negative: 1 ms before the epoch is 1969-12-31T23:59:59.999Z.
    const auto ms = floor<milliseconds>(time);
    const auto day = floor<days>(ms);
    const year_month_day date{day};
    const hh_mm_ss clock{ms - day};
    appendDigits(out, static_cast<int>(date.year()), 4);
    out += '-';
    appendDigits(out, static_cast<unsigned>(date.month()), 2);
    out += '-';
    appendDigits(out, static_cast<unsigned>(date.day()), 2);
    out += 'T';
    appendDigits(out, clock.hours().count(), 2);
    out += ':';
    appendDigits(out, clock.minutes().count(), 2);
    out += ':';
    appendDigits(out, clock.seconds().count(), 2);
    out += '.';
    appendDigits(out, clock.subseconds().count(), 3);
    out += 'Z';
}

std::string formatUtc(SystemTime time) {
    std::string out;
    appendUtc(out, time);
    return out;
}

std::optional<SystemTime> parseUtc(std::string_view text) {
    // YYYY-MM-DDTHH:MM:SS[.f...]Z
    const auto y = digitsAt(text, 0, 4);
    const auto mo = digitsAt(text, 5, 2);
    const auto d = digitsAt(text, 8, 2);
    const auto h = digitsAt(text, 11, 2);
    const auto mi = digitsAt(text, 14, 2);
    const auto s = digitsAt(text, 17, 2);
    // The length is tested before any separator is indexed, and 20 characters also make text[19]
    // below valid. Second 60 is accepted and counts on into the next minute.
    if (!y || !mo || !d || !h || !mi || !s || text.size() < 20 || text[4] != '-' ||
        text[7] != '-' || text[10] != 'T' || text[13] != ':' || text[16] != ':' || *h > 23 ||
        *mi > 59 || *s > 60) {
        return std::nullopt;
    }
    // SystemTime counts nanoseconds in 64 bits: years beyond 1678 to 2261 overflow it.
    constexpr int earliestYear = 1678;
    constexpr int latestYear = 2261;
    if (*y < earliestYear || *y > latestYear) {
        return std::nullopt;
    }
    const year_month_day date{year{*y}, month{static_cast<unsigned>(*mo)},
                              day{static_cast<unsigned>(*d)}};
    // Refuses days that the calendar lacks, such as month 13 or February 30.
    if (!date.ok()) {
        return std::nullopt;
    }
    std::size_t at = 19;
    nanoseconds fraction{0};
    if (text[at] == '.') {
        ++at;
        // The first digit is worth 100,000,000 ns and each further one a tenth of that: ".123"
        // adds up to 123,000,000 ns. A tenth digit is left unread and so fails the test for Z.
        std::int64_t scale = 100'000'000;
        const std::size_t first = at;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9' && at - first < 9) {
            fraction += nanoseconds{(text[at] - '0') * scale};
            scale /= 10;
            ++at;
        }
    }
    if (at + 1 != text.size() || text[at] != 'Z') {
        return std::nullopt;
    }
    const auto time = sys_days{date} + hours{*h} + minutes{*mi} + seconds{*s} + fraction;
    return time_point_cast<SystemTime::duration>(time);
}

}  // namespace fifo::record
