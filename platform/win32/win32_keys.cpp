#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <array>
#include <exception>
#include <future>
#include <string>
#include <thread>

#include "platform/win32/win32_core.hpp"
#include "util/log.hpp"

namespace veltrane::win32 {

struct KeyHook::State {
  std::function<void(const std::string&)> on_press;
  std::thread thread;
  DWORD thread_id = 0;
  // The modifier and lock keys as the hook has seen them: the hook thread
  // has no input of its own, so GetKeyboardState there says nothing.
  std::array<BYTE, 256> keys{};
};

namespace {

// The hook procedure runs on the thread that installed the hook.
thread_local KeyHook::State* t_hook_state = nullptr;

void set_down(std::array<BYTE, 256>& keys, UINT vk, bool down) {
  keys[vk] = BYTE(down ? (keys[vk] | 0x80) : (keys[vk] & ~0x80));
}

// Keeps the generic modifier codes in step with the left and right ones; the
// hook may see either (Wine gives VK_SHIFT).
void track(std::array<BYTE, 256>& keys, UINT vk, bool down) {
  const bool repeat = down && (keys[vk] & 0x80);
  set_down(keys, vk, down);
  if (vk == VK_CAPITAL && down && !repeat) keys[VK_CAPITAL] ^= 0x01;
  const struct {
    UINT generic, left, right;
  } pairs[] = {{VK_SHIFT, VK_LSHIFT, VK_RSHIFT}, {VK_CONTROL, VK_LCONTROL, VK_RCONTROL}, {VK_MENU, VK_LMENU, VK_RMENU}};
  for (const auto& p : pairs) {
    if (vk == p.generic || vk == p.left || vk == p.right) {
      if (vk == p.generic && !down) {
        set_down(keys, p.left, false);
        set_down(keys, p.right, false);
      }
      set_down(keys, p.generic, (keys[p.left] & 0x80) || (keys[p.right] & 0x80) || (vk == p.generic && down));
    }
  }
}

std::string typed_text(const KBDLLHOOKSTRUCT& key, const std::array<BYTE, 256>& keys) {
  HWND foreground = GetForegroundWindow();
  HKL layout = GetKeyboardLayout(foreground ? GetWindowThreadProcessId(foreground, nullptr) : 0);
  wchar_t buffer[8] = {};
  // Flag 4: leave the kernel's dead-key state alone, so that the application
  // that has the keyboard still composes its accents.
  const int n = ToUnicodeEx(key.vkCode, key.scanCode, keys.data(), buffer, 8, 4, layout);
  if (n <= 0) return {};  // no character, or a dead key still waiting
  return wide_to_utf8(std::wstring(buffer, std::size_t(n)));
}

LRESULT CALLBACK keyboard_hook(int code, WPARAM message, LPARAM data) {
  if (code == HC_ACTION && t_hook_state) {
    const auto& key = *reinterpret_cast<const KBDLLHOOKSTRUCT*>(data);
    const bool down = message == WM_KEYDOWN || message == WM_SYSKEYDOWN;
    const bool up = message == WM_KEYUP || message == WM_SYSKEYUP;
    if (down || up) {
      auto& keys = t_hook_state->keys;
      // The character is found with the modifiers as they were before this
      // key; a modifier itself types nothing.
      if (down) {
        const std::string text = typed_text(key, keys);
        track(keys, key.vkCode & 0xff, true);
        try {
          t_hook_state->on_press(text);
        } catch (const std::exception& e) {
          // A failing callback must not end the hook thread.
          log::error("win32", std::string("key hook callback: ") + e.what());
        } catch (...) {
          log::error("win32", "key hook callback: unknown failure");
        }
      } else {
        track(keys, key.vkCode & 0xff, false);
      }
    }
  }
  // Always passed on: the key reaches the application that has the keyboard.
  return CallNextHookEx(nullptr, code, message, data);
}

}  // namespace

KeyHook::KeyHook() : state_(std::make_unique<State>()) {}

KeyHook::~KeyHook() {
  if (state_->thread.joinable()) {
    PostThreadMessageW(state_->thread_id, WM_QUIT, 0, 0);
    state_->thread.join();
  }
}

bool KeyHook::start(std::function<void(const std::string&)> on_press) {
  if (state_->thread.joinable()) {
    log::warning("win32", "key hook: already started");
    return false;
  }
  if (!on_press) return false;
  state_->on_press = std::move(on_press);
  std::promise<bool> installed;
  auto result = installed.get_future();
  State* state = state_.get();
  state_->thread = std::thread([state, installed = std::move(installed)]() mutable {
    t_hook_state = state;
    state->keys[VK_CAPITAL] = BYTE(GetKeyState(VK_CAPITAL) & 0x01);
    MSG msg;
    PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);  // makes the message queue
    state->thread_id = GetCurrentThreadId();
    HHOOK hook = SetWindowsHookExW(WH_KEYBOARD_LL, keyboard_hook, GetModuleHandleW(nullptr), 0);
    if (!hook) log::warning("win32", with_last_error("SetWindowsHookExW(WH_KEYBOARD_LL) failed"));
    installed.set_value(hook != nullptr);
    if (!hook) return;
    // Low-level hooks are called through this thread's message loop.
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    UnhookWindowsHookEx(hook);
  });
  if (!result.get()) {
    state_->thread.join();
    return false;
  }
  return true;
}

}  // namespace veltrane::win32
