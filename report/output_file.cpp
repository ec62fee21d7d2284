#include "report/output_file.h"

#include <system_error>

namespace fifo::report {

namespace fs = std::filesystem;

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

bool sameFile(const fs::path& output, const fs::path& input) {
    std::error_code error;
    if (fs::equivalent(output, input, error) && !error) {
        return true;
    }
    const fs::path a = fs::weakly_canonical(fs::absolute(output, error), error);
    if (error) {
        return false;
    }
    const fs::path b = fs::weakly_canonical(fs::absolute(input, error), error);
    return !error && a == b;
}

}  // namespace fifo::report
