#pragma once
// The real clock: waits by sleeping the calling thread.
#include "platform/ports.hpp"

namespace veltrane {

class SteadyClock final : public Clock {
 public:
  // Throws std::invalid_argument for a negative or NaN wait and
  // std::overflow_error for an infinite one (or one too long to represent).
  void sleep(double seconds) override;
  double now() override;
};

// The same checks without the wait, for other clocks (a fake clock in tests)
// that must refuse what the real one refuses.
void check_sleep_duration(double seconds);

}  // namespace veltrane
