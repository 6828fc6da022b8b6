#pragma once
// The part of ONNX Runtime's C API that the OCR engine calls, declared here
// because the runtime is loaded at run time and ships without headers.
//
// The API is one table of function pointers (OrtApi) reached through the one
// exported function OrtGetApiBase. The table only ever grows at its end, and a
// member's place never changes, so the struct below lists every member in the
// runtime's order up to the last one we call; members we do not call are
// untyped placeholders. The static_asserts check the places that the runtime
// itself pins for the end of API version 1.
#include <cstddef>
#include <cstdint>
#include <filesystem>

// The runtime comes for x64 only, where every system has one calling
// convention: the functions of the table need no mark for it.
static_assert(sizeof(void*) == 8, "ONNX Runtime is loaded only in 64-bit builds");

namespace veltrane::ort {

// The API version of the pinned release (ONNX Runtime 1.30); an older library
// refuses it, which the engine reports.
inline constexpr std::uint32_t kApiVersion = 30;

// The runtime takes paths in the system's own characters, those of
// std::filesystem::path (wide on Windows, UTF-8 elsewhere).
using OrtChar = std::filesystem::path::value_type;

struct OrtEnv;
struct OrtStatus;
struct OrtMemoryInfo;
struct OrtSession;
struct OrtValue;
struct OrtRunOptions;
struct OrtTensorTypeAndShapeInfo;
struct OrtSessionOptions;

// Element types (from ONNX's TensorProto::DataType).
enum ONNXTensorElementDataType : int { ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT = 1 };

enum OrtLoggingLevel : int {
  ORT_LOGGING_LEVEL_VERBOSE,
  ORT_LOGGING_LEVEL_INFO,
  ORT_LOGGING_LEVEL_WARNING,
  ORT_LOGGING_LEVEL_ERROR,
  ORT_LOGGING_LEVEL_FATAL,
};

enum OrtErrorCode : int { ORT_OK = 0 };

enum GraphOptimizationLevel : int {
  ORT_DISABLE_ALL = 0,
  ORT_ENABLE_BASIC = 1,
  ORT_ENABLE_EXTENDED = 2,
  ORT_ENABLE_ALL = 99,
};

enum ExecutionMode : int { ORT_SEQUENTIAL = 0, ORT_PARALLEL = 1 };

enum OrtAllocatorType : int { OrtDeviceAllocator = 0, OrtArenaAllocator = 1 };

enum OrtMemType : int { OrtMemTypeDefault = 0 };

struct OrtAllocator {
  std::uint32_t version;
  void*(*Alloc)(OrtAllocator* self, std::size_t size);
  void(*Free)(OrtAllocator* self, void* p);
  const OrtMemoryInfo*(*Info)(const OrtAllocator* self);
};

using OrtLoggingFunction = void(*)(void* param, OrtLoggingLevel severity, const char* category,
                                                    const char* logid, const char* code_location, const char* message);

#define VELTRANE_ORT_STATUS(name, ...) OrtStatus*(*name)(__VA_ARGS__) noexcept
#define VELTRANE_ORT_UNUSED(name) void* name

struct OrtApi {
  VELTRANE_ORT_UNUSED(CreateStatus);  // 0
  OrtErrorCode(*GetErrorCode)(const OrtStatus* status) noexcept;
  const char*(*GetErrorMessage)(const OrtStatus* status) noexcept;
  VELTRANE_ORT_UNUSED(CreateEnv);
  VELTRANE_ORT_STATUS(CreateEnvWithCustomLogger, OrtLoggingFunction logging_function, void* logger_param,
                      OrtLoggingLevel log_severity_level, const char* logid, OrtEnv** out);
  VELTRANE_ORT_UNUSED(EnableTelemetryEvents);  // 5
  VELTRANE_ORT_STATUS(DisableTelemetryEvents, const OrtEnv* env);
  VELTRANE_ORT_STATUS(CreateSession, const OrtEnv* env, const OrtChar* model_path, const OrtSessionOptions* options,
                      OrtSession** out);
  VELTRANE_ORT_UNUSED(CreateSessionFromArray);
  VELTRANE_ORT_STATUS(Run, OrtSession* session, const OrtRunOptions* run_options, const char* const* input_names,
                      const OrtValue* const* inputs, std::size_t input_len, const char* const* output_names,
                      std::size_t output_names_len, OrtValue** outputs);
  VELTRANE_ORT_STATUS(CreateSessionOptions, OrtSessionOptions** options);  // 10
  VELTRANE_ORT_UNUSED(SetOptimizedModelFilePath);
  VELTRANE_ORT_UNUSED(CloneSessionOptions);
  VELTRANE_ORT_STATUS(SetSessionExecutionMode, OrtSessionOptions* options, ExecutionMode execution_mode);
  VELTRANE_ORT_UNUSED(EnableProfiling);
  VELTRANE_ORT_UNUSED(DisableProfiling);  // 15
  VELTRANE_ORT_UNUSED(EnableMemPattern);
  VELTRANE_ORT_STATUS(DisableMemPattern, OrtSessionOptions* options);
  VELTRANE_ORT_UNUSED(EnableCpuMemArena);
  VELTRANE_ORT_UNUSED(DisableCpuMemArena);
  VELTRANE_ORT_UNUSED(SetSessionLogId);  // 20
  VELTRANE_ORT_UNUSED(SetSessionLogVerbosityLevel);
  VELTRANE_ORT_UNUSED(SetSessionLogSeverityLevel);
  VELTRANE_ORT_STATUS(SetSessionGraphOptimizationLevel, OrtSessionOptions* options, GraphOptimizationLevel level);
  VELTRANE_ORT_STATUS(SetIntraOpNumThreads, OrtSessionOptions* options, int intra_op_num_threads);
  VELTRANE_ORT_STATUS(SetInterOpNumThreads, OrtSessionOptions* options, int inter_op_num_threads);  // 25
  VELTRANE_ORT_UNUSED(CreateCustomOpDomain);
  VELTRANE_ORT_UNUSED(CustomOpDomain_Add);
  VELTRANE_ORT_UNUSED(AddCustomOpDomain);
  VELTRANE_ORT_UNUSED(RegisterCustomOpsLibrary);
  VELTRANE_ORT_STATUS(SessionGetInputCount, const OrtSession* session, std::size_t* out);  // 30
  VELTRANE_ORT_STATUS(SessionGetOutputCount, const OrtSession* session, std::size_t* out);
  VELTRANE_ORT_UNUSED(SessionGetOverridableInitializerCount);
  VELTRANE_ORT_UNUSED(SessionGetInputTypeInfo);
  VELTRANE_ORT_UNUSED(SessionGetOutputTypeInfo);
  VELTRANE_ORT_UNUSED(SessionGetOverridableInitializerTypeInfo);  // 35
  VELTRANE_ORT_STATUS(SessionGetInputName, const OrtSession* session, std::size_t index, OrtAllocator* allocator,
                      char** value);
  VELTRANE_ORT_STATUS(SessionGetOutputName, const OrtSession* session, std::size_t index, OrtAllocator* allocator,
                      char** value);
  VELTRANE_ORT_UNUSED(SessionGetOverridableInitializerName);
  VELTRANE_ORT_UNUSED(CreateRunOptions);
  VELTRANE_ORT_UNUSED(RunOptionsSetRunLogVerbosityLevel);  // 40
  VELTRANE_ORT_UNUSED(RunOptionsSetRunLogSeverityLevel);
  VELTRANE_ORT_UNUSED(RunOptionsSetRunTag);
  VELTRANE_ORT_UNUSED(RunOptionsGetRunLogVerbosityLevel);
  VELTRANE_ORT_UNUSED(RunOptionsGetRunLogSeverityLevel);
  VELTRANE_ORT_UNUSED(RunOptionsGetRunTag);  // 45
  VELTRANE_ORT_UNUSED(RunOptionsSetTerminate);
  VELTRANE_ORT_UNUSED(RunOptionsUnsetTerminate);
  VELTRANE_ORT_UNUSED(CreateTensorAsOrtValue);
  VELTRANE_ORT_STATUS(CreateTensorWithDataAsOrtValue, const OrtMemoryInfo* info, void* p_data, std::size_t p_data_len,
                      const std::int64_t* shape, std::size_t shape_len, ONNXTensorElementDataType type,
                      OrtValue** out);
  VELTRANE_ORT_UNUSED(IsTensor);  // 50
  VELTRANE_ORT_STATUS(GetTensorMutableData, OrtValue* value, void** out);
  VELTRANE_ORT_UNUSED(FillStringTensor);
  VELTRANE_ORT_UNUSED(GetStringTensorDataLength);
  VELTRANE_ORT_UNUSED(GetStringTensorContent);
  VELTRANE_ORT_UNUSED(CastTypeInfoToTensorInfo);  // 55
  VELTRANE_ORT_UNUSED(GetOnnxTypeFromTypeInfo);
  VELTRANE_ORT_UNUSED(CreateTensorTypeAndShapeInfo);
  VELTRANE_ORT_UNUSED(SetTensorElementType);
  VELTRANE_ORT_UNUSED(SetDimensions);
  VELTRANE_ORT_STATUS(GetTensorElementType, const OrtTensorTypeAndShapeInfo* info, ONNXTensorElementDataType* out);
  VELTRANE_ORT_STATUS(GetDimensionsCount, const OrtTensorTypeAndShapeInfo* info, std::size_t* out);
  VELTRANE_ORT_STATUS(GetDimensions, const OrtTensorTypeAndShapeInfo* info, std::int64_t* dim_values,
                      std::size_t dim_values_length);
  VELTRANE_ORT_UNUSED(GetSymbolicDimensions);
  VELTRANE_ORT_UNUSED(GetTensorShapeElementCount);
  VELTRANE_ORT_STATUS(GetTensorTypeAndShape, const OrtValue* value, OrtTensorTypeAndShapeInfo** out);  // 65
  VELTRANE_ORT_UNUSED(GetTypeInfo);
  VELTRANE_ORT_UNUSED(GetValueType);
  VELTRANE_ORT_UNUSED(CreateMemoryInfo);
  VELTRANE_ORT_STATUS(CreateCpuMemoryInfo, OrtAllocatorType type, OrtMemType mem_type, OrtMemoryInfo** out);
  VELTRANE_ORT_UNUSED(CompareMemoryInfo);  // 70
  VELTRANE_ORT_UNUSED(MemoryInfoGetName);
  VELTRANE_ORT_UNUSED(MemoryInfoGetId);
  VELTRANE_ORT_UNUSED(MemoryInfoGetMemType);
  VELTRANE_ORT_UNUSED(MemoryInfoGetType);
  VELTRANE_ORT_UNUSED(AllocatorAlloc);  // 75
  VELTRANE_ORT_STATUS(AllocatorFree, OrtAllocator* allocator, void* p);
  VELTRANE_ORT_UNUSED(AllocatorGetInfo);
  VELTRANE_ORT_STATUS(GetAllocatorWithDefaultOptions, OrtAllocator** out);
  VELTRANE_ORT_UNUSED(AddFreeDimensionOverride);
  VELTRANE_ORT_UNUSED(GetValue);  // 80
  VELTRANE_ORT_UNUSED(GetValueCount);
  VELTRANE_ORT_UNUSED(CreateValue);
  VELTRANE_ORT_UNUSED(CreateOpaqueValue);
  VELTRANE_ORT_UNUSED(GetOpaqueValue);
  VELTRANE_ORT_UNUSED(KernelInfoGetAttribute_float);  // 85
  VELTRANE_ORT_UNUSED(KernelInfoGetAttribute_int64);
  VELTRANE_ORT_UNUSED(KernelInfoGetAttribute_string);
  VELTRANE_ORT_UNUSED(KernelContext_GetInputCount);
  VELTRANE_ORT_UNUSED(KernelContext_GetOutputCount);
  VELTRANE_ORT_UNUSED(KernelContext_GetInput);  // 90
  VELTRANE_ORT_UNUSED(KernelContext_GetOutput);
  void(*ReleaseEnv)(OrtEnv* input) noexcept;
  void(*ReleaseStatus)(OrtStatus* input) noexcept;
  void(*ReleaseMemoryInfo)(OrtMemoryInfo* input) noexcept;
  void(*ReleaseSession)(OrtSession* input) noexcept;  // 95
  void(*ReleaseValue)(OrtValue* input) noexcept;
  VELTRANE_ORT_UNUSED(ReleaseRunOptions);
  VELTRANE_ORT_UNUSED(ReleaseTypeInfo);
  void(*ReleaseTensorTypeAndShapeInfo)(OrtTensorTypeAndShapeInfo* input) noexcept;
  void(*ReleaseSessionOptions)(OrtSessionOptions* input) noexcept;  // 100
  VELTRANE_ORT_UNUSED(ReleaseCustomOpDomain);  // 101: the last member of API version 1
};

#undef VELTRANE_ORT_STATUS
#undef VELTRANE_ORT_UNUSED

// Slots counted from the runtime's own table; it pins the last one itself.
static_assert(offsetof(OrtApi, Run) / sizeof(void*) == 9);
static_assert(offsetof(OrtApi, SetInterOpNumThreads) / sizeof(void*) == 25);
static_assert(offsetof(OrtApi, CreateTensorWithDataAsOrtValue) / sizeof(void*) == 49);
static_assert(offsetof(OrtApi, GetTensorTypeAndShape) / sizeof(void*) == 65);
static_assert(offsetof(OrtApi, GetAllocatorWithDefaultOptions) / sizeof(void*) == 78);
static_assert(offsetof(OrtApi, ReleaseEnv) / sizeof(void*) == 92);
static_assert(offsetof(OrtApi, ReleaseCustomOpDomain) / sizeof(void*) == 101);

struct OrtApiBase {
  const OrtApi*(*GetApi)(std::uint32_t version) noexcept;
  const char*(*GetVersionString)() noexcept;
};

// The one exported entry point.
using OrtGetApiBaseFn = const OrtApiBase*(*)();
inline constexpr const char* kGetApiBaseSymbol = "OrtGetApiBase";

}  // namespace veltrane::ort
