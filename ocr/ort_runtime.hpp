#pragma once
// ONNX Runtime, loaded at run time from a library file beside the program, and
// one inference session over a model held in memory.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace veltrane::ort {

struct OrtApi;
struct OrtEnv;
struct OrtSession;
struct OrtValue;
struct OrtMemoryInfo;

// Keeps the runtime from collecting usage telemetry. Its Linux build otherwise
// writes a device id and an event store under ~/.cache/Microsoft, leaves a
// /tmp/mat-debug-PID.log behind and sends events to Microsoft; the variable
// ORT_DISABLE_TELEMETRY, set before the library starts, turns all of that off
// (a value the user set is kept). Changes the environment, so call it while
// no other thread reads the environment; Runtime::load calls it too.
void keep_telemetry_off();

// The loaded library, its API table and the process's one environment, whose
// log lines go to the program's logger and whose telemetry events are off. Loaded once per process and kept to
// its end (unloading a runtime with live threads is not safe).
class Runtime {
 public:
  // Throws std::runtime_error naming the file when it is missing, cannot be
  // loaded, has no OrtGetApiBase, or is older than the API version we need.
  static const Runtime& load(const std::filesystem::path& library);

  const OrtApi& api() const { return *api_; }
  OrtEnv* env() const { return env_; }
  const std::string& version() const { return version_; }

 private:
  Runtime() = default;
  const OrtApi* api_ = nullptr;
  OrtEnv* env_ = nullptr;
  std::string version_;
};

// A tensor the runtime gave back; released with it.
class Output {
 public:
  Output(const OrtApi& api, OrtValue* value);
  ~Output();
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  const float* data() const { return data_; }
  const std::vector<std::int64_t>& shape() const { return shape_; }

 private:
  const OrtApi& api_;
  OrtValue* value_;
  const float* data_ = nullptr;
  std::vector<std::int64_t> shape_;
};

// One session with one float input and one float output. Run may be called
// from several threads at once: each run works on the calling thread alone
// (one thread inside a run, no pools of the runtime's own), so runs of
// independent inputs go side by side on different cores.
class Session {
 public:
  // Throws std::runtime_error naming the model file.
  Session(const Runtime& runtime, const std::filesystem::path& model);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Runs the model on `input` of `shape` (float, row-major, not copied).
  Output run(const float* input, const std::vector<std::int64_t>& shape) const;

 private:
  const OrtApi& api_;
  std::string model_name_;
  OrtSession* session_ = nullptr;
  OrtMemoryInfo* memory_ = nullptr;
  std::string input_name_, output_name_;
};

}  // namespace veltrane::ort
