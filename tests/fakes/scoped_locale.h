#pragma once

#include <optional>
#include <string>

namespace fifo::test {

// Selects the locale whose 8-bit code page board names are converted from, for one
// scope, and restores the previous setting afterwards. On POSIX that is LC_ALL. On
// Windows the code page (CP_ACP) is system-wide and a test cannot change it: there the
// object does nothing and `canSelectCodePage` is false.
class ScopedLocale {
  public:
    explicit ScopedLocale(const char* name);
    ~ScopedLocale();
    ScopedLocale(const ScopedLocale&) = delete;
    ScopedLocale& operator=(const ScopedLocale&) = delete;

  private:
    std::optional<std::string> saved_;
};

extern const bool canSelectCodePage;

}  // namespace fifo::test
