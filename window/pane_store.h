#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

namespace fifo::window {

// Collects the lines one handler appends to a pane, so that they reach the pane in
// one hand-over. Each added text is one line; a line break inside it ("\r\n", or a
// lone "\r" or "\n") starts a further line, so a text that begins with "\r\n" gives
// an empty line followed by the rest.
class LineBatch {
  public:
    void add(std::string_view text);
    // Whether `text` holds a line break ("\r" or "\n"), so that add() makes more than
    // one line of it.
    static bool breaksLine(std::string_view text);
    void clear();

    bool empty() const { return lines_ == 0; }
    std::size_t lines() const { return lines_; }
    // The lines joined by '\n', without a final '\n'.
    const std::string& text() const { return text_; }

  private:
    std::string text_;
    std::size_t lines_ = 0;
};

// The text of one output pane, kept outside the widget: batches of lines in the order
// they arrived. A batch is what one hand-over brought (a pass's trace, one failure
// report, the start-up lines), so bounding drops whole batches, never part of one.
//
// Batches are addressed by serial numbers that start at 0 and never repeat; the
// serials of the batches kept run from beginSerial() to endSerial() - 1.
class PaneStore {
  public:
    // The store keeps at least its last `minKeptLines` lines (more while a single batch
    // straddles the bound, or while the caller holds earlier batches with trim()).
    explicit PaneStore(std::size_t minKeptLines) : minKeptLines_(minKeptLines) {}

    // Appends a batch of `lines` lines ('\n'-separated, no final '\n'); ignored
    // when `lines` is 0.
    void append(std::string text, std::size_t lines);

    // Drops whole batches from the front while the lines left stay at least
    // minKeptLines() and the batch lies before `keepFrom`. Returns the lines dropped.
    std::size_t trim(std::uint64_t keepFrom);

    // Replaces the batches [from, to) with `text` ('\n'-separated lines, as the
    // operator left them after editing). The new lines are cut into batches of the old
    // batches' line counts in order, so the report boundaries survive edits within
    // lines; lines beyond them form batches of at most editedBatchLines lines.
    // Returns the serial just past the replacement.
    std::uint64_t replace(std::uint64_t from, std::uint64_t to, std::string_view text);

    std::uint64_t beginSerial() const { return first_; }
    std::uint64_t endSerial() const { return first_ + batches_.size(); }
    std::size_t batchLines(std::uint64_t serial) const { return at(serial).lines; }
    const std::string& batchText(std::uint64_t serial) const { return at(serial).text; }

    std::size_t lines() const { return lines_; }
    std::size_t minKeptLines() const { return minKeptLines_; }
    // Lines dropped by the bound since the store was made.
    std::uint64_t droppedLines() const { return dropped_; }

    // Lines in the batches [from, to).
    std::size_t linesIn(std::uint64_t from, std::uint64_t to) const;
    // The latest serial s <= `to` such that the batches [s, to) hold at least `lines`
    // lines, or beginSerial() when all batches before `to` hold fewer.
    std::uint64_t startOfLast(std::size_t lines, std::uint64_t to) const;
    // The batches [from, to) joined by '\n'.
    std::string join(std::uint64_t from, std::uint64_t to) const;

    // Where the last kept line that reads exactly `line` is: its batch's serial and its
    // line within the batch (0: the first). None when no kept line does.
    struct Place {
        std::uint64_t serial = 0;
        std::size_t line = 0;
    };
    std::optional<Place> findLast(std::string_view line) const;

    static constexpr std::size_t editedBatchLines = 1000;

  private:
    struct Batch {
        std::string text;
        std::size_t lines = 0;
    };
    const Batch& at(std::uint64_t serial) const { return batches_[serial - first_]; }

    std::deque<Batch> batches_;
    std::uint64_t first_ = 0;
    std::size_t lines_ = 0;
    std::uint64_t dropped_ = 0;
    std::size_t minKeptLines_;
};

// Counts the lines of a '\n'-separated text: one more than its '\n' characters, and 0
// for an empty text.
std::size_t countLines(std::string_view text);

}  // namespace fifo::window
