#pragma once
// A benchmark main that prints, after the usual table, how each measured cost
// grows with its input: for pairs of runs of one benchmark at two sizes, the
// ratio of their CPU times per iteration and that ratio per doubling of the
// size (2 means linear). CPU time, not wall time, so that other work on a
// shared machine disturbs the figures less.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace veltrane::bench {

struct ScalingPair {
  std::string small_run, large_run;  // benchmark names, such as "BM_ReadWeaponCsv/100000"
  double size_factor;                // how much larger the large run's input is
  std::string what;                  // what the figure says, for the report
};

class ScalingReporter : public benchmark::ConsoleReporter {
 public:
  explicit ScalingReporter(std::vector<ScalingPair> pairs) : pairs_(std::move(pairs)) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      const double seconds = run.GetAdjustedCPUTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
      const std::string name = run.run_name.str();
      // With repetitions the median stands for the benchmark.
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
        seconds_[name] = {seconds, true};
      } else if (run.run_type == Run::RT_Iteration && !seconds_[name].second) {
        seconds_[name] = {seconds, false};
      }
    }
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    bool header = false;
    for (const ScalingPair& pair : pairs_) {
      const auto small = seconds_.find(pair.small_run);
      const auto large = seconds_.find(pair.large_run);
      if (small == seconds_.end() || large == seconds_.end() || small->second.first <= 0) continue;
      if (!header) {
        std::printf("\nScaling (CPU time per iteration; 2.00 per doubling is linear):\n");
        header = true;
      }
      const double ratio = large->second.first / small->second.first;
      const double per_doubling = std::pow(ratio, 1.0 / std::log2(pair.size_factor));
      std::printf("  %-44s %s vs %s: x%.2f for x%g the input, %.2f per doubling\n", pair.what.c_str(),
                  pair.large_run.c_str(), pair.small_run.c_str(), ratio, pair.size_factor, per_doubling);
    }
    std::fflush(stdout);
  }

 private:
  std::vector<ScalingPair> pairs_;
  std::map<std::string, std::pair<double, bool>> seconds_;  // run name -> (seconds, is a median)
};

// Runs the benchmarks selected on the command line, then the scaling report.
inline int run_with_scaling_report(int argc, char** argv, std::vector<ScalingPair> pairs) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  ScalingReporter reporter(std::move(pairs));
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}

}  // namespace veltrane::bench
