/*
 * Locates pass headers in the trace pane's stored text, as a batch serial and a line within that
 * batch. A given pass is sought by its whole header line from the newest batch back, the latest
 * pass by the header's opening in the last batch.
 */
#include "window/pass_trace.h"

#include <algorithm>
#include <string>

#include "depth_check/depth_pass.h"
#include "window/text_pane.h"

namespace fifo::window {

QString showPassInTrace(TextPane& trace, std::uint64_t pass) {
    if (trace.isHidden()) {
        return QStringLiteral(
                   "The trace pane is hidden while a run goes on: press Stop, then "
                   "click the red line of pass %1 again.")
            .arg(pass);
    }
    const auto place = trace.store().findLast(depth_check::passHeaderLine(pass));
    if (!place) {
        return QStringLiteral(
                   "The trace of pass %1 is no longer kept: the trace pane keeps its "
                   "last %2 lines.")
            .arg(pass)
            .arg(TextPane::keptLines);
    }
    trace.showLine(place->serial, place->line);
    return {};
}

PaneStore::Place lastPassHeader(const TextPane& trace) {
    // The store must hold at least one batch, as endSerial() is one past the newest.
    const std::uint64_t passTrace = trace.store().endSerial() - 1;
    const std::string& text = trace.store().batchText(passTrace);
    // Without a header, find() gives npos; cut to the text's size, it yields the batch's last
    // line.
    const auto header = std::min(text.find(depth_check::passHeaderStart), text.size());
    const auto line = std::count(text.begin(), text.begin() + header, '\n');
    return {passTrace, static_cast<std::size_t>(line)};
}

}  // namespace fifo::window
