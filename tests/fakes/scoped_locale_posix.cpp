/*
 * Sets LC_ALL for one scope, then restores or unsets it.
 */
#include <cstdlib>

#include "fakes/scoped_locale.h"

namespace fifo::test {

const bool canSelectCodePage = true;

ScopedLocale::ScopedLocale(const char* name) {
    if (const char* old = std::getenv("LC_ALL")) {
        // Copied at once, since the setenv below may invalidate what getenv returned.
        saved_ = old;
    }
    ::setenv("LC_ALL", name, 1);
}

ScopedLocale::~ScopedLocale() {
    if (saved_) {
        ::setenv("LC_ALL", saved_->c_str(), 1);
    } else {
        ::unsetenv("LC_ALL");
    }
}

}  // namespace fifo::test
