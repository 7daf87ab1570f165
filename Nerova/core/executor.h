#pragma once
#include <functional>

namespace nerova {

// Runs a piece of work on the thread that owns some state (for the app: its
// main thread). Long-lived Nerova objects that live on one thread take one of
// these so background work can hop back with its result.
using Executor = std::function<void(std::function<void()>)>;

} // namespace nerova
