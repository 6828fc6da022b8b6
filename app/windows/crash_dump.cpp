// The crash handler: a minidump and a last log line in the working folder,
// and a note that the next start turns into a message for the user.
//
// It runs in a process that may be broken: it allocates nothing, loads no
// library (dbghelp is loaded, from System32, when the handler is installed),
// takes no lock of the program's, writes on a thread of its own (started with
// the handler, so a used-up stack does not matter) and ends the process
// itself rather than running exit-time code. Files are created new, never through a link or a
// file already there.
#include "app/windows/process_guard.hpp"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
// dbghelp.h needs windows.h first.
#include <dbghelp.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <exception>
#include <filesystem>
#include <string_view>

#include "util/files.hpp"
#include "util/log.hpp"

namespace veltrane::windows {

namespace {

using WriteDump = BOOL(WINAPI*)(HANDLE, DWORD, HANDLE, MINIDUMP_TYPE, PMINIDUMP_EXCEPTION_INFORMATION,
                                PMINIDUMP_USER_STREAM_INFORMATION, PMINIDUMP_CALLBACK_INFORMATION);

constexpr const wchar_t* kLogFile = L"veltrane.log";
static_assert(std::string_view(log::kFileName) == "veltrane.log");
// Holds the full path of the last crash's dump, in UTF-8.
constexpr const wchar_t* kNoteFile = L"veltrane-crash.txt";
// The exception code recorded for std::terminate and abort, which raise none.
constexpr DWORD kAbortCode = 0xE0000003;

WriteDump write_dump = nullptr;
volatile LONG handling_thread = 0;  // the thread writing the evidence, 0 while none

// The working folder as checked when the handler was installed: its final
// path (no link on the way while elevated), and a handle that keeps it from
// being renamed or replaced (no FILE_SHARE_DELETE) for the process's life.
// Empty: the evidence is not written.
wchar_t folder_final[MAX_PATH * 2] = L"";
HANDLE folder_handle = INVALID_HANDLE_VALUE;

// Whether `file` is `name` in the checked folder, by its final path: a
// folder swapped for a junction after the check puts it elsewhere.
bool in_checked_folder(HANDLE file, const wchar_t* name) {
  if (folder_final[0] == L'\0') return false;
  wchar_t final_path[MAX_PATH * 2];
  const DWORD n = GetFinalPathNameByHandleW(file, final_path, MAX_PATH * 2, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  if (n == 0 || n >= MAX_PATH * 2) return false;
  const std::size_t folder_length = std::wcslen(folder_final);
  return n > folder_length && _wcsnicmp(final_path, folder_final, folder_length) == 0 &&
         final_path[folder_length] == L'\\' && _wcsicmp(final_path + folder_length + 1, name) == 0;
}

// A new file in the checked folder, never through a link or a file already
// there; one that turns out to be elsewhere is deleted again.
HANDLE create_new(const wchar_t* name) {
  HANDLE file = CreateFileW(name, GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE || in_checked_folder(file, name)) return file;
  FILE_DISPOSITION_INFO gone{TRUE};
  SetFileInformationByHandle(file, FileDispositionInfo, &gone, sizeof gone);
  CloseHandle(file);
  return INVALID_HANDLE_VALUE;
}

void write_text(HANDLE file, const char* text) {
  DWORD written = 0;
  WriteFile(file, text, static_cast<DWORD>(std::strlen(text)), &written, nullptr);
}

// One line at the end of the log, unless the log is a link.
void append_to_log(const char* line) {
  HANDLE file = CreateFileW(kLogFile, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  BY_HANDLE_FILE_INFORMATION info{};
  if (GetFileInformationByHandle(file, &info) && !(info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
      in_checked_folder(file, kLogFile)) {
    write_text(file, line);
  }
  CloseHandle(file);
}

// The dump of the process as `thread` met the exception, the log line and
// the note.
void write_evidence(DWORD thread, EXCEPTION_POINTERS* pointers, DWORD code) {
  SYSTEMTIME now{};
  GetLocalTime(&now);
  wchar_t dump_name[64];
  std::swprintf(dump_name, 64, L"veltrane-crash-%04u%02u%02u-%02u%02u%02u-%lu.dmp", now.wYear, now.wMonth, now.wDay,
                now.wHour, now.wMinute, now.wSecond, GetCurrentProcessId());
  wchar_t dump_path[MAX_PATH * 2];
  const DWORD full = GetFullPathNameW(dump_name, MAX_PATH * 2, dump_path, nullptr);
  if (full == 0 || full >= MAX_PATH * 2) std::wcscpy(dump_path, dump_name);
  char dump_path_utf8[MAX_PATH * 6];
  if (!WideCharToMultiByte(CP_UTF8, 0, dump_path, -1, dump_path_utf8, sizeof dump_path_utf8, nullptr, nullptr)) {
    dump_path_utf8[0] = '\0';
  }

  bool written = false;
  HANDLE dump = create_new(dump_name);
  if (dump != INVALID_HANDLE_VALUE) {
    if (write_dump) {
      MINIDUMP_EXCEPTION_INFORMATION exception{thread, pointers, FALSE};
      const auto kind = static_cast<MINIDUMP_TYPE>(MiniDumpWithThreadInfo | MiniDumpWithUnloadedModules |
                                                   MiniDumpWithIndirectlyReferencedMemory);
      written = write_dump(GetCurrentProcess(), GetCurrentProcessId(), dump, kind, pointers ? &exception : nullptr,
                           nullptr, nullptr);
    }
    CloseHandle(dump);
    if (!written) DeleteFileW(dump_name);
  }

  char line[MAX_PATH * 6 + 160];
  std::snprintf(line, sizeof line, "%04u-%02u-%02u %02u:%02u:%02u.%03u error crash: exception 0x%08lX, %s%s\n",
                now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond, now.wMilliseconds,
                static_cast<unsigned long>(code), written ? "minidump " : "no minidump written",
                written ? dump_path_utf8 : "");
  append_to_log(line);

  if (written) {
    DeleteFileW(kNoteFile);  // an older note, or a link planted under its name
    HANDLE note = create_new(kNoteFile);
    if (note != INVALID_HANDLE_VALUE) {
      write_text(note, dump_path_utf8);
      CloseHandle(note);
    }
  }
}

// The evidence is written on a thread of its own, started with the handler:
// the crashed thread's stack may be used up (a stack overflow) or broken.
struct Request {
  DWORD thread = 0;
  EXCEPTION_POINTERS* pointers = nullptr;
  DWORD code = 0;
};
Request request;
HANDLE request_made = nullptr;
HANDLE request_done = nullptr;

DWORD WINAPI recorder(void*) {
  WaitForSingleObject(request_made, INFINITE);
  write_evidence(request.thread, request.pointers, request.code);
  SetEvent(request_done);
  return 0;
}

[[noreturn]] void record_crash_and_end(EXCEPTION_POINTERS* pointers, DWORD code) {
  const auto self = static_cast<LONG>(GetCurrentThreadId());
  const LONG owner = InterlockedCompareExchange(&handling_thread, self, 0);
  if (owner == self) TerminateProcess(GetCurrentProcess(), code);  // crashed while recording
  if (owner != 0) {
    for (;;) Sleep(INFINITE);  // another thread records; it ends the process
  }
  if (request_made && request_done) {
    request = Request{GetCurrentThreadId(), pointers, code};
    SetEvent(request_made);
    WaitForSingleObject(request_done, 120 * 1000);
  } else {
    write_evidence(GetCurrentThreadId(), pointers, code);
  }
  TerminateProcess(GetCurrentProcess(), code);
  for (;;) Sleep(INFINITE);
}

LONG WINAPI on_unhandled_exception(EXCEPTION_POINTERS* pointers) {
  record_crash_and_end(pointers, pointers && pointers->ExceptionRecord ? pointers->ExceptionRecord->ExceptionCode
                                                                         : kAbortCode);
}

// std::terminate and abort raise no exception: the dump gets the context of
// the thread that ends the program, as an exception of its own code.
[[noreturn]] void record_here() {
#if defined(__x86_64__) || defined(_M_X64)
  CONTEXT context{};
  RtlCaptureContext(&context);
  EXCEPTION_RECORD record{};
  record.ExceptionCode = kAbortCode;
  record.ExceptionAddress = reinterpret_cast<void*>(context.Rip);
  EXCEPTION_POINTERS pointers{&record, &context};
  record_crash_and_end(&pointers, kAbortCode);
#else
  record_crash_and_end(nullptr, kAbortCode);
#endif
}

void on_abort_signal(int) { record_here(); }

}  // namespace

namespace {

// Checks the working folder once, while the program may still allocate:
// every folder on its path (while elevated, write_refusal refuses links),
// then the folder itself by handle, whose final path the handler compares
// every file it makes against.
void check_working_folder() noexcept {
  try {
    const std::filesystem::path folder = std::filesystem::current_path();
    if (const auto why = write_refusal(folder / kNoteFile)) {
      log::warning("crash", "a crash will leave no minidump: " + *why);
      return;
    }
    folder_handle = CreateFileW(folder.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (folder_handle == INVALID_HANDLE_VALUE) return;
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (!GetFileInformationByHandleEx(folder_handle, FileAttributeTagInfo, &tag, sizeof tag) ||
        ((tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) && running_elevated())) {
      return;
    }
    const DWORD n = GetFinalPathNameByHandleW(folder_handle, folder_final, MAX_PATH * 2,
                                              FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n == 0 || n >= MAX_PATH * 2) folder_final[0] = L'\0';
  } catch (const std::exception& e) {
    log::warning("crash", e.what());
  }
}

// The note as the handler writes it: one absolute path of a minidump of
// this program in the checked folder. Anything else is not shown.
bool is_own_note(std::string_view text) {
  if (text.empty() || text.size() > MAX_PATH * 6) return false;
  for (const char c : text) {
    if (static_cast<unsigned char>(c) < 0x20) return false;
  }
  const std::size_t slash = text.find_last_of('\\');
  if (slash == std::string_view::npos) return false;
  const std::string_view name = text.substr(slash + 1);
  return name.starts_with("veltrane-crash-") && name.ends_with(".dmp");
}

}  // namespace

void install_crash_handler() noexcept {
  check_working_folder();
  if (HMODULE dbghelp = LoadLibraryExW(L"dbghelp.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32)) {
    write_dump = reinterpret_cast<WriteDump>(reinterpret_cast<void*>(GetProcAddress(dbghelp, "MiniDumpWriteDump")));
  }
  if (!write_dump) log::warning("win32", "MiniDumpWriteDump is not available: a crash leaves no minidump");
  request_made = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  request_done = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  HANDLE thread = request_made && request_done
                      ? CreateThread(nullptr, 1 << 20, recorder, nullptr, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr)
                      : nullptr;
  if (thread) {
    CloseHandle(thread);
  } else {
    request_made = request_done = nullptr;  // written on the crashed thread then
  }
  SetUnhandledExceptionFilter(on_unhandled_exception);
  std::set_terminate(record_here);
  std::signal(SIGABRT, on_abort_signal);
}

std::optional<std::string> take_crash_notice() {
  // Opened as itself, never through a link, and only in the checked folder;
  // deleted by the same handle.
  HANDLE note = CreateFileW(kNoteFile, GENERIC_READ | DELETE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (note == INVALID_HANDLE_VALUE) return std::nullopt;
  FILE_ATTRIBUTE_TAG_INFO tag{};
  const bool plain = GetFileInformationByHandleEx(note, FileAttributeTagInfo, &tag, sizeof tag) &&
                     !(tag.FileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) &&
                     GetFileType(note) == FILE_TYPE_DISK;
  const bool ours = plain && in_checked_folder(note, kNoteFile);
  std::string dump;
  if (ours) {
    char buffer[4096];
    DWORD got = 0;
    if (ReadFile(note, buffer, sizeof buffer, &got, nullptr)) dump.assign(buffer, got);
    FILE_DISPOSITION_INFO gone{TRUE};
    SetFileInformationByHandle(note, FileDispositionInfo, &gone, sizeof gone);
  } else {
    log::warning("crash", "veltrane-crash.txt is not the program's own note (a link, or another folder); not read");
  }
  CloseHandle(note);
  if (!is_own_note(dump)) {
    if (!dump.empty()) log::warning("crash", "veltrane-crash.txt does not hold a minidump's path; not shown");
    return std::nullopt;
  }
  log::info("crash", "the last run crashed; its minidump: " + dump);
  return "程序上次运行时意外退出。崩溃转储已保存为：\n" + dump +
         "\n\n反馈问题时，请把这个文件和同一文件夹中的 veltrane.log 一起发给开发者。";
}

}  // namespace veltrane::windows
