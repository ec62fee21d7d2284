#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "discovery/discovery.h"
#include "limits/limits.h"
#include "record/tally.h"
#include "run/record_entry.h"

namespace fifo::run {

// What the operator says about a run, as a front end collects it (fifo-depth-cli from
// its options, the window from its own dialog): the header and each board's serial
// number. Texts are UTF-8 that detailTextProblem accepts.
struct RunDetails {
    record::RunHeader header;
    std::map<int, std::string> serials;  // by board index; a board not named has none

    // Board `board`'s serial number, none when it was given none.
    std::optional<std::string> serialOf(int board) const;
};

// The longest texts accepted, in bytes of UTF-8: a name, a station, a lot or a serial
// number fits on one line of a report and in a table cell; a note may say a little more.
inline constexpr std::size_t maxDetailBytes = 200;
inline constexpr std::size_t maxNoteBytes = 2000;

// Why `text` cannot be one of the run's details, or empty when it can: it must be
// non-empty, valid UTF-8, at most `maxBytes` long and free of control characters
// (U+0000-U+001F, U+007F-U+009F), so that every report shows it on one line as given.
std::string detailTextProblem(std::string_view text, std::size_t maxBytes);

// Why `bytes` cannot be a run detail for their encoding alone, or empty: the part of
// detailTextProblem that a front end reading bytes that it then decodes (the window's
// settings file, which reads bytes that are not UTF-8 as U+FFFD) checks on the bytes,
// in the same words.
std::string detailEncodingProblem(std::string_view bytes);

// The station a run names when the operator names none: this computer's name, none when
// the system does not say.
std::optional<std::string> defaultStation();

// The header a run records from what the operator gave: the station defaultStation()
// when none is given. The same in every front end.
record::RunHeader recordedHeader(record::RunHeader given);

// What a run is about, for its record: the program, the driver library, the boards and
// the settings at the start, and what the operator said about it. Built from what the
// program already knows: describing a run makes no library call.
struct RunInfo {
    std::string program;
    std::string library;  // path of the driver library loaded
    std::vector<record::BoardInfo> boards;
    RunSettings settings;
    RunDetails details;
    // The limits on the readings of every board; none: the readings are not checked.
    std::optional<limits::Limits> limits;
    // A rack run's limits by board index, in place of `limits`: a board not named here
    // is not checked.
    std::map<int, limits::Limits> boardLimits;

    bool hasLimits() const { return limits.has_value() || !boardLimits.empty(); }
};

// A board of a window or single-board run, as the program knows it without asking the
// library again: board 0 with the identity read at start-up (`startup`, none when
// start-up could not read it), any other board by its device list entry only, its
// device ID and revision none. Identification at start-up concerns board 0 alone, and
// the run start makes the reset, mode and rate calls only. `twoAdcs`: the ADC count
// the passes run with.
record::BoardInfo describeBoard(int index, std::string_view deviceEntry,
                                const std::optional<discovery::BoardIdentification>& startup,
                                bool twoAdcs);

// A board that the run identified itself: a rack run identifies every board it tests.
record::BoardInfo describeIdentifiedBoard(int index, std::string_view deviceEntry,
                                          const discovery::BoardIdentification& id);

// A new random UUID (RFC 4122 version 4) in its text form, 36 lower-case characters such
// as "0f8e6c1a-5b2d-4e07-9c3a-7d41b2e85f60": the run's ID, which names it wherever its
// record is copied or imported. From std::random_device, the system's cryptographic
// generator (getrandom or /dev/urandom on Linux, rand_s with MinGW-w64's C++ library).
std::string randomRunId();

}  // namespace fifo::run
