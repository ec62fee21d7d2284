#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "discovery/discovery.h"
#include "record/tally.h"
#include "run/record_entry.h"

namespace fifo::run {

// What a run is about, for its record: the program, the driver library, the boards and
// the settings at the start. Built from what the program already knows: describing a
// run makes no library call.
struct RunInfo {
    std::string program;
    std::string library;  // path of the driver library loaded
    std::vector<record::BoardInfo> boards;
    RunSettings settings;
};

// A board of a window or single-board run, as the program knows it without asking the
// library again: board 0 with the identity read at start-up (`startup`, none when
// start-up could not read it), any other board by its device list entry only, its
// device ID and revision none. Identification at start-up concerns board 0 alone, and
// the run start makes the reset, mode and rate calls only. `twoAdcs`: the ADC count
// the passes run with.
record::BoardInfo describeBoard(int index, std::string_view deviceEntry,
                                const std::optional<BoardIdentification>& startup, bool twoAdcs);

// A board that the run identified itself: a rack run identifies every board it tests.
record::BoardInfo describeIdentifiedBoard(int index, std::string_view deviceEntry,
                                          const BoardIdentification& id);

}  // namespace fifo::run
