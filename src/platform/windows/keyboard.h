// SPDX-License-Identifier: GPL-3.0-or-later
// Keyboard polling on Win32: the Escape key's state at the moment of asking;
// a wait for a change sleeps on key messages and a timer at the next second.
// Cannot: see a press and release that both fall between two examinations
// (only the "down now" bit counts). Tests cannot check under Wine: that the
// state is read while the thread is blocked and pumps no messages.
#pragma once

#include <functional>
#include <optional>

#include "platform/platform.h"
#include "platform/windows/gui.h"

namespace morsello::platform::windows_backend {

class Win32Keyboard final : public Keyboard {
 public:
  explicit Win32Keyboard(const Win32Gui& gui) : gui_(gui) {}
  ~Win32Keyboard() override;
  Win32Keyboard(const Win32Keyboard&) = delete;
  Win32Keyboard& operator=(const Win32Keyboard&) = delete;
  bool init() override { return true; }  // nothing to open on Windows
  std::optional<bool> escape_down(int main_window) override;
  void wait_for_change() override;
  // Work done before the wait for a change blocks (the repaint of changed
  // labels, which the wait's own message filter would hold back).
  void set_before_wait(std::function<void()> f) { before_wait_ = std::move(f); }

 private:
  const Win32Gui& gui_;
  std::function<void()> before_wait_;
  HANDLE timer_ = nullptr;  // a waitable timer set to the next second
};

}  // namespace morsello::platform::windows_backend
