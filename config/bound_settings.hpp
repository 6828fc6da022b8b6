#pragma once
// Each setting of the main window with the live text that holds it: the one
// place where the two are tied, for every step that goes through them all
// (the check before a scan, the save into config.json).
#include <array>

#include "config/live_text.hpp"
#include "config/settings.hpp"

namespace veltrane {

template <class Text>
struct BoundSetting {
  const Setting& setting;
  Text& text;
};

inline std::array<BoundSetting<const LiveText>, 4> bound_settings(const LiveSettings& live) {
  return {{{kSpeedSetting, live.speed_text},
           {kDistanceSetting, live.scroll_distance_text},
           {kFastModeSetting, live.fast_mode},
           {kReadOnlySetting, live.read_only}}};
}

inline std::array<BoundSetting<LiveText>, 4> bound_settings(LiveSettings& live) {
  return {{{kSpeedSetting, live.speed_text},
           {kDistanceSetting, live.scroll_distance_text},
           {kFastModeSetting, live.fast_mode},
           {kReadOnlySetting, live.read_only}}};
}

// Whether a switch's text says on; a text that fails the check is not on
// (the check before a scan refuses such a text, so a scan never sees one).
inline bool switch_on(const Setting& setting, const LiveText& text) {
  return check_setting(setting, text.get()).value.value_or(0) != 0;
}

}  // namespace veltrane
