/*
 * Tries numbered variants of a name until a record opens or an attempt fails for a reason other
 * than a taken name.
 */
#include "run/record_name.h"

namespace fifo::run {

std::unique_ptr<RecordWriter> openFreeRecord(const std::filesystem::path& name,
                                             std::filesystem::path& file, std::string& error) {
    std::filesystem::path tried = name;
    std::unique_ptr<RecordWriter> record;
    bool taken = false;
    for (int n = 2; !record && n <= maxRecordNameTries; ++n) {
        record = openNewRecord(tried, error, taken);
        // Success also leaves here, before tried is changed, so it still holds the opened file's
        // name.
        if (!taken) {
            break;
        }
        // run.jsonl becomes run-2.jsonl, run.jsonl.zst run-2.jsonl.zst.
        tried = name;
        // Starting again from name gives run-3 after run-2, not run-2-3.
        const bool compressed = tried.extension() == ".zst";
        if (compressed) {
            tried.replace_extension();
        }
        tried.replace_extension();
        tried += "-" + std::to_string(n) + (compressed ? ".jsonl.zst" : ".jsonl");
    }
    if (record) {
        file = tried;
    }
    return record;
}

}  // namespace fifo::run
