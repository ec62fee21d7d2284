/*
 * Passes a std::ostream's bytes straight to an OutputFile and, once a write has failed, refuses
 * all later ones, so that the first error stays in error_.
 */
#include "report/output_file.h"

namespace fifo::report {

std::streamsize OutputBuffer::xsputn(const char* s, std::streamsize n) {
    if (!error_.empty() || !file_.write(std::string_view(s, static_cast<std::size_t>(n)), error_)) {
        return 0;
    }
    return n;
}

OutputBuffer::int_type OutputBuffer::overflow(int_type c) {
    // An eof carries no character to write, so this reports success.
    if (traits_type::eq_int_type(c, traits_type::eof())) {
        return traits_type::not_eof(c);
    }
    const char one = traits_type::to_char_type(c);
    return xsputn(&one, 1) == 1 ? c : traits_type::eof();
}

}  // namespace fifo::report
