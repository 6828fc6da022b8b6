#pragma once
// Waiting on the Qt event loop in widget tests.
#include <QCoreApplication>
#include <QElapsedTimer>

namespace veltrane::testing {

// Runs the event loop until `done` holds or `timeout_ms` has passed; gives
// whether `done` holds.
template <class Pred>
bool wait_until(Pred done, int timeout_ms = 10000) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > timeout_ms) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return true;
}

}  // namespace veltrane::testing
