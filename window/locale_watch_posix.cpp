#include "window/locale_watch.h"

namespace fifo::window {

// The user's locale comes from the environment, which does not change under a running
// process: there is nothing to watch.
struct LocaleWatch::Impl {};

LocaleWatch::LocaleWatch() = default;
LocaleWatch::~LocaleWatch() = default;

}  // namespace fifo::window
