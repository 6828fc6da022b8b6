#pragma once
// Small measuring helpers shared by the OCR benchmarks.
#include <chrono>
#include <vector>

namespace veltrane::bench {

// Resident memory of the process, in MB (Linux; 0 elsewhere).
double resident_mb();

// CPU time of the whole process (all threads), in ms: on a busy machine it
// shows the work per panel where the wall-clock latency shows the waiting too.
double process_cpu_ms();

double ms_since(std::chrono::steady_clock::time_point start);

// The value at `share` (0.5: the median) of the sorted values; 0 when empty.
double quantile(std::vector<double> values, double share);

}  // namespace veltrane::bench
