#pragma once

// What the window suites read back of the files that the window leaves: a run's record
// and the folders of records and settings.

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <QDir>
#include <QDirIterator>
#include <QString>
#include <QStringList>
#include <nlohmann/json.hpp>

namespace fifo::test {

// Every line of the record `file`, parsed.
inline std::vector<nlohmann::json> readRecord(const std::filesystem::path& file) {
    std::vector<nlohmann::json> lines;
    std::ifstream in(file, std::ios::binary);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(nlohmann::json::parse(line));
    }
    return lines;
}

// Every file and folder under `folder`, relative to it.
inline QStringList entriesUnder(const QString& folder) {
    QStringList entries;
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        entries << QDir(folder).relativeFilePath(it.next());
    }
    return entries;
}

}  // namespace fifo::test
