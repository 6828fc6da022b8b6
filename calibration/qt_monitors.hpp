#pragma once
// Monitor geometry as the toolkit reports it: the virtual screen is the
// bounding box of all screens, the primary monitor the primary screen.
#include "platform/ports.hpp"

namespace veltrane {

class QtMonitorGeometry : public MonitorGeometry {
 public:
  ScreenRect virtual_screen() override;
  // The primary screen, or the virtual screen when none is reported.
  ScreenRect primary_monitor() override;
};

}  // namespace veltrane
