// SPDX-License-Identifier: GPL-3.0-or-later
// Serial ports on Linux through termios: "COMn" names /dev/ttyS{n-1}, a device
// path is taken as it is (matched regardless of case when not found exactly).
// Cannot: share a port with a program that takes no lock (flock and TIOCEXCL
// keep out only those that ask). Tests cannot check: a real UART's line
// signals and baud rate, only pseudo-terminals.
#pragma once

#include <sys/types.h>

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "platform/platform.h"

namespace morsello::platform::linux_backend {

// Serial ports through termios. "COMn" names <device dir>/ttyS{n-1}; a name
// beginning with "/" is a device path. USB serial devices are described from
// <tty class dir> (sysfs) or <device dir>/serial/by-id.
class TermiosSerial final : public Serial {
 public:
  explicit TermiosSerial(std::string device_dir = "/dev",
                         std::string tty_class_dir = "/sys/class/tty")
      : dev_dir_(std::move(device_dir)), tty_class_dir_(std::move(tty_class_dir)) {}
  std::unique_ptr<SerialConnection> open(const std::string& name,
                                         const SerialSettings& settings) override;
  // The ttyACM and ttyUSB devices that exist, each kind in numeric order.
  std::vector<std::string> extra_port_names() override;
  PortFailure last_failure() const override { return failure_; }
  // The USB product name from sysfs, else the device's /dev/serial/by-id name.
  std::string port_description(const std::string& name) override;

 private:
  // The device a port name stands for; empty when it names none.
  std::optional<std::string> device_path(const std::string& name) const;

  std::string dev_dir_;
  std::string tty_class_dir_;
  // The devices this process holds open; shared with the connections, which
  // may outlive this object.
  std::shared_ptr<std::set<dev_t>> held_ = std::make_shared<std::set<dev_t>>();
  PortFailure failure_;
};

}  // namespace morsello::platform::linux_backend
