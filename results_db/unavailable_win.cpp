#include <iostream>

#include "results_db/commands.h"

namespace fifo::results_db {

// The Windows build has no database client: a Windows station leaves its records in a
// folder that a Linux server watches (docs/database.md).
int runDbCommand(const DbCommand&, const FleetPageMaker&) {
    std::cerr << "fifo-depth-report: --db: this Windows build has no results database; import "
                 "the records on a Linux computer (fifo-depth-report --db URL --watch DIR on "
                 "a folder this station writes its records to)\n";
    return 2;
}

}  // namespace fifo::results_db
