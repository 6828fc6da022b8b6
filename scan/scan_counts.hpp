#pragma once
// The counts a scan keeps for its closing summary.

namespace veltrane {

// The scan's last count.
struct ScanCounts {
  long long read = 0;            // panels read (their text, if any, was looked at)
  long long locked = 0;          // lock clicked and confirmed
  long long already_locked = 0;  // fitting and locked before
  long long unconfirmed = 0;     // lock clicked, not confirmed
  long long not_read = 0;        // no panel proven to be the cell's (未读取, each with its reason)
  long long no_text = 0;         // read, and no text on the panel
  long long read_only_unlocked = 0;  // read-only scan: fitting and not locked (no lock clicked)
};

}  // namespace veltrane
