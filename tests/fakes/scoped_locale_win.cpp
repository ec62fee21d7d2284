/*
 * Compiles to an object whose construction and destruction change nothing.
 */
#include "fakes/scoped_locale.h"

namespace fifo::test {

const bool canSelectCodePage = false;

ScopedLocale::ScopedLocale(const char*) {}

ScopedLocale::~ScopedLocale() = default;

}  // namespace fifo::test
