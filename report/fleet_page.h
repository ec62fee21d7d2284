#pragma once

#include <string>

#include "results_db/commands.h"

// The fleet page of fifo-depth-report --db ... --html: the figures that the text output
// prints, as one self-contained page (inline SVG, no script, nothing from elsewhere).
namespace fifo::report {

// The yield table with a bar chart of first-pass and final yield per group, the Pareto
// as bars with its cumulative line, or a unit's history; and the daily trend of the
// first-pass yield. Every figure in it is the text output's, in the same form.
std::string fleetPage(const results_db::FleetFigures& figures);

}  // namespace fifo::report
