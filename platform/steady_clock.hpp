#pragma once
// The real clock: waits by sleeping the calling thread.
#include "platform/ports.hpp"

namespace veltrane {

class SteadyClock final : public Clock {
 public:
  // Throws as check_wait says for a wait that cannot be slept.
  void sleep(double seconds) override;
  double now() override;
};

}  // namespace veltrane
