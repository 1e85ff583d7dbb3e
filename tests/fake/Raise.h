#pragma once
// How the fakes raise an event: through a copy of the handler, since a handler may replace
// itself while it runs.

namespace orven::fake {

template <typename Handler, typename... Args>
void raise(const Handler& handler, Args... args) {
  const Handler copy = handler;
  if (copy) {
    copy(args...);
  }
}

}  // namespace orven::fake
