#pragma once
// The exception that ends a scan.
#include <stdexcept>

namespace veltrane {

// A failure that ends a scan; what() is the description shown after "[异常] ".
class ScanFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace veltrane
