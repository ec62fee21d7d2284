#include "common/output_file.h"

namespace fifo::common {

std::unique_ptr<ClaimedFile> claimOutputFile(const std::filesystem::path& path,
                                             const std::string& what, std::string& error) {
    std::unique_ptr<OutputFile> file = openOutputFile(path, what, error);
    if (!file) {
        return nullptr;
    }
    if (file->isDiskFile()) {
        std::string ignored;  // emptied: claimed; the write opens it again
        file->close(ignored);
        file.reset();
    }
    return std::make_unique<ClaimedFile>(path, what, std::move(file));
}

bool ClaimedFile::write(std::string_view text, const std::function<bool()>& giveUp,
                        std::string& error) {
    if (!held_ && !(held_ = openOutputFile(path_, what_, error))) {
        return false;
    }
    const std::unique_ptr<OutputFile> file = std::move(held_);
    return file->write(text, error, giveUp) && file->close(error);
}

std::streamsize OutputBuffer::xsputn(const char* s, std::streamsize n) {
    if (!error_.empty() || !file_.write(std::string_view(s, static_cast<std::size_t>(n)), error_)) {
        return 0;
    }
    return n;
}

OutputBuffer::int_type OutputBuffer::overflow(int_type c) {
    if (traits_type::eq_int_type(c, traits_type::eof())) {
        return traits_type::not_eof(c);
    }
    const char one = traits_type::to_char_type(c);
    return xsputn(&one, 1) == 1 ? c : traits_type::eof();
}

}  // namespace fifo::common
