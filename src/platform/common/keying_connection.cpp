// SPDX-License-Identifier: GPL-3.0-or-later
// The keying protocol, once for every backend: the transports under it only
// move bytes.
#include "platform/common/key_guard.h"
#include "platform/platform.h"

namespace morsello::platform {

KeyingConnection::KeyingConnection(std::unique_ptr<SerialConnection> line)
    : line_(std::move(line)) {}

KeyingConnection::~KeyingConnection() {
  // Forgotten before the close: an end of the session must not write on a
  // descriptor that may already stand for something else.
  common::key_came_up(line_->native_handle());
}

bool KeyingConnection::key(bool down) {
  const std::intptr_t handle = line_->native_handle();
  // Marked before "1" goes out and cleared only after "0" went out: an end
  // between the two sends one "0" too many, which leaves the transmitter as
  // it was; the other order could leave it keyed.
  if (down) common::key_going_down(handle);
  const std::uint8_t byte = down ? '1' : '0';
  const bool sent = line_->write(std::span<const std::uint8_t>(&byte, 1));
  if (sent && !down) common::key_came_up(handle);
  return sent;
}

}  // namespace morsello::platform
