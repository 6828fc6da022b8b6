#include "ocr/ort_runtime.hpp"

#include <map>
#include <mutex>
#include <stdexcept>

#include "ocr/ort_c_api.hpp"
#include "ocr/ort_library.hpp"
#include "util/files.hpp"
#include "util/log.hpp"

namespace veltrane::ort {
namespace {

constexpr const char* kLogComponent = "onnxruntime";

// The runtime's own log lines (warnings and worse) go to the program's log.
void log_line(void*, OrtLoggingLevel severity, const char* category, const char*, const char* location,
              const char* message) {
  const std::string text = std::string(category ? category : "") + " " + (location ? location : "") + ": " +
                           (message ? message : "");
  switch (severity) {
    case ORT_LOGGING_LEVEL_VERBOSE:
    case ORT_LOGGING_LEVEL_INFO: log::debug(kLogComponent, text); break;
    case ORT_LOGGING_LEVEL_WARNING: log::warning(kLogComponent, text); break;
    default: log::error(kLogComponent, text); break;
  }
}

// Throws with the runtime's message when `status` is a failure.
void check(const OrtApi& api, OrtStatus* status, const std::string& what) {
  if (!status) return;
  std::string message = what + ": " + api.GetErrorMessage(status);
  api.ReleaseStatus(status);
  throw std::runtime_error(message);
}

}  // namespace

const Runtime& Runtime::load(const std::filesystem::path& library) {
  static std::mutex mutex;
  // Runtimes stay loaded to the end of the process and are never unloaded: the
  // table itself is never destroyed, so no exit-time destructor races the
  // runtime's own threads and leak checkers still see the runtimes reachable.
  static auto& loaded = *new std::map<std::filesystem::path, Runtime*>;
  std::lock_guard lock(mutex);
  const auto key = library.lexically_normal();
  if (auto it = loaded.find(key); it != loaded.end()) return *it->second;

  std::error_code ec;
  if (!std::filesystem::is_regular_file(library, ec))
    throw std::runtime_error("缺少 OCR 运行库: " + path_to_utf8(library));
  keep_telemetry_off();
  const OrtApiBase* base = open_ort_library(library)();
  if (!base) throw std::runtime_error("OCR 运行库 " + path_to_utf8(library) + " 没有给出 API");
  const char* version = base->GetVersionString();
  const OrtApi* api = base->GetApi(kApiVersion);
  if (!api)
    throw std::runtime_error("OCR 运行库 " + path_to_utf8(library) + " 的版本 (" + (version ? version : "?") +
                             ") 太旧，需要 API 版本 " + std::to_string(kApiVersion));

  auto runtime = std::unique_ptr<Runtime>(new Runtime);
  runtime->api_ = api;
  runtime->version_ = version ? version : "";
  check(*api, api->CreateEnvWithCustomLogger(log_line, nullptr, ORT_LOGGING_LEVEL_WARNING, "veltrane", &runtime->env_),
        "OCR 运行库 " + path_to_utf8(library) + " 无法初始化");
  // On Windows the runtime's events go to the system's event tracing.
  check(*api, api->DisableTelemetryEvents(runtime->env_), "OCR 运行库 " + path_to_utf8(library) + " 无法初始化");
  log::debug("ocr", "ONNX Runtime " + runtime->version_ + " loaded from " + path_to_utf8(library));
  return *(loaded[key] = runtime.release());
}

Output::Output(const OrtApi& api, OrtValue* value) : api_(api), value_(value) {
  OrtTensorTypeAndShapeInfo* info = nullptr;
  try {
    check(api_, api_.GetTensorTypeAndShape(value_, &info), "OCR 输出");
    ONNXTensorElementDataType type{};
    check(api_, api_.GetTensorElementType(info, &type), "OCR 输出");
    if (type != ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT) throw std::runtime_error("OCR 输出类型不符");
    std::size_t dims = 0;
    check(api_, api_.GetDimensionsCount(info, &dims), "OCR 输出");
    shape_.resize(dims);
    check(api_, api_.GetDimensions(info, shape_.data(), dims), "OCR 输出");
    void* data = nullptr;
    check(api_, api_.GetTensorMutableData(value_, &data), "OCR 输出");
    data_ = static_cast<const float*>(data);
  } catch (...) {
    api_.ReleaseTensorTypeAndShapeInfo(info);
    api_.ReleaseValue(value_);
    throw;
  }
  api_.ReleaseTensorTypeAndShapeInfo(info);
}

Output::~Output() { api_.ReleaseValue(value_); }

Session::Session(const Runtime& runtime, const std::filesystem::path& model)
    : api_(runtime.api()), model_name_(path_to_utf8(model)) {
  OrtSessionOptions* options = nullptr;
  const std::string what = "无法读取 OCR 模型文件 " + model_name_;
  try {
    check(api_, api_.CreateSessionOptions(&options), what);
    // One thread inside a run and none of the runtime's own pools: the caller
    // runs independent inputs side by side, which uses the cores better than
    // splitting the recogniser's small layers.
    check(api_, api_.SetIntraOpNumThreads(options, 1), what);
    check(api_, api_.SetInterOpNumThreads(options, 1), what);
    check(api_, api_.SetSessionExecutionMode(options, ORT_SEQUENTIAL), what);
    // Every input has its own width: a memory plan kept for one shape would
    // not serve the next.
    check(api_, api_.DisableMemPattern(options), what);
    check(api_, api_.SetSessionGraphOptimizationLevel(options, ORT_ENABLE_ALL), what);
        check(api_, api_.CreateSession(runtime.env(), model.c_str(), options, &session_), what);
    api_.ReleaseSessionOptions(options);
    options = nullptr;

    std::size_t inputs = 0, outputs = 0;
    check(api_, api_.SessionGetInputCount(session_, &inputs), what);
    check(api_, api_.SessionGetOutputCount(session_, &outputs), what);
    if (inputs != 1 || outputs != 1)
      throw std::runtime_error("OCR 模型 " + model_name_ + " 应有一个输入和一个输出 (实有 " + std::to_string(inputs) +
                               " 和 " + std::to_string(outputs) + ")");
    OrtAllocator* allocator = nullptr;
    check(api_, api_.GetAllocatorWithDefaultOptions(&allocator), what);
    const auto name_of = [&](auto get, std::size_t index) {
      char* name = nullptr;
      check(api_, get(session_, index, allocator, &name), what);
      std::string copy = name ? name : "";
      check(api_, api_.AllocatorFree(allocator, name), what);
      return copy;
    };
    input_name_ = name_of(api_.SessionGetInputName, 0);
    output_name_ = name_of(api_.SessionGetOutputName, 0);
    check(api_, api_.CreateCpuMemoryInfo(OrtArenaAllocator, OrtMemTypeDefault, &memory_), what);
  } catch (...) {
    api_.ReleaseSessionOptions(options);
    api_.ReleaseMemoryInfo(memory_);
    api_.ReleaseSession(session_);
    throw;
  }
}

Session::~Session() {
  api_.ReleaseMemoryInfo(memory_);
  api_.ReleaseSession(session_);
}

Output Session::run(const float* input, const std::vector<std::int64_t>& shape) const {
  std::size_t count = 1;
  for (auto d : shape) count *= static_cast<std::size_t>(d);
  OrtValue* tensor = nullptr;
  // The runtime only reads the input; its API takes a non-const pointer.
  check(api_,
        api_.CreateTensorWithDataAsOrtValue(memory_, const_cast<float*>(input), count * sizeof(float), shape.data(),
                                            shape.size(), ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT, &tensor),
        "OCR 识别失败");
  const char* input_names[] = {input_name_.c_str()};
  const char* output_names[] = {output_name_.c_str()};
  OrtValue* result = nullptr;
  OrtStatus* status = api_.Run(session_, nullptr, input_names, &tensor, 1, output_names, 1, &result);
  api_.ReleaseValue(tensor);
  check(api_, status, "OCR 识别失败");
  return Output(api_, result);
}

}  // namespace veltrane::ort
