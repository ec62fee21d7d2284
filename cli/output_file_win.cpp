#include <cerrno>
#include <cstdio>
#include <system_error>

#include "cli/output_file.h"

namespace fifo::cli {

namespace {

bool fileError(const std::string& path, int code, std::string& error) {
    error = "cannot write the JUnit file " + path + ": " + std::generic_category().message(code);
    return false;
}

// Windows has no FIFOs in its file systems: the file is emptied when claimed and opened
// again for the write, which a disk completes.
class WinOutputFile final : public OutputFile {
  public:
    explicit WinOutputFile(std::string path) : path_(std::move(path)) {}

    bool write(std::string_view text, const std::function<bool()>&, std::string& error) override {
        std::FILE* file = std::fopen(path_.c_str(), "wb");
        if (file == nullptr) {
            return fileError(path_, errno, error);
        }
        std::fwrite(text.data(), 1, text.size(), file);
        const int code = std::ferror(file) != 0 ? errno : 0;
        if (std::fclose(file) != 0 || code != 0) {
            return fileError(path_, code != 0 ? code : errno, error);
        }
        return true;
    }

  private:
    std::string path_;
};

}  // namespace

std::unique_ptr<OutputFile> claimOutputFile(const std::string& path, std::string& error) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr || std::fclose(file) != 0) {
        fileError(path, errno, error);
        return nullptr;
    }
    return std::make_unique<WinOutputFile>(path);
}

}  // namespace fifo::cli
