#pragma once
// The real clock: waits by sleeping the calling thread.
#include "platform/ports.hpp"

namespace veltrane {

class SteadyClock final : public Clock {
 public:
  // Throws as check_wait says for a wait that cannot be slept.
  void sleep(double seconds) override;
  double now() override;
  // Ends the wait within moments of the stop request.
  bool sleep_unless_stopped(double seconds, const std::stop_token& stop) override;
};

}  // namespace veltrane
