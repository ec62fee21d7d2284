#include "run/run_description.h"

namespace fifo::run {

record::BoardInfo describeBoard(int index, std::string_view deviceEntry,
                                const std::optional<BoardIdentification>& startup, bool twoAdcs) {
    record::BoardInfo board;
    board.index = index;
    board.name = std::string(entryName(deviceEntry));
    board.adcs = twoAdcs ? 2 : 1;
    if (index == 0 && startup) {
        board.deviceId = startup->deviceId;
        board.revision = startup->revision;
    }
    return board;
}

record::BoardInfo describeIdentifiedBoard(int index, std::string_view deviceEntry,
                                          const BoardIdentification& id) {
    record::BoardInfo board = describeBoard(index, deviceEntry, std::nullopt, id.twoAdcs);
    board.deviceId = id.deviceId;
    board.revision = id.revision;
    return board;
}

}  // namespace fifo::run
