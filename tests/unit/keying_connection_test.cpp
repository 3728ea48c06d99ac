// SPDX-License-Identifier: GPL-3.0-or-later
// The keying protocol above a transport: which byte goes out, and what the
// key guard knows of the key after every outcome of a write.
#include <gtest/gtest.h>

#include <string>

#include "platform/common/key_guard.h"
#include "platform/platform.h"

namespace morsello::platform {
namespace {

class FakeLine final : public SerialConnection {
 public:
  FakeLine(std::string& sent, bool& works) : sent_(sent), works_(works) {}
  bool write(std::span<const std::uint8_t> bytes) override {
    if (!works_) return false;
    sent_.append(bytes.begin(), bytes.end());
    return true;
  }
  std::intptr_t native_handle() const override { return 42; }

 private:
  std::string& sent_;
  bool& works_;
};

TEST(KeyingConnection, MarksTheKeyDownUntilAZeroWentOutOrTheLineCloses) {
  std::string sent;
  bool works = true;
  (void)common::take_key_down();
  {
    KeyingConnection line(std::make_unique<FakeLine>(sent, works));
    EXPECT_TRUE(line.key(true));
    EXPECT_TRUE(line.key(false));
    EXPECT_EQ(sent, "10");
    EXPECT_EQ(common::take_key_down(), common::kNoKeyDown);  // lifted by the "0"

    EXPECT_TRUE(line.key(true));
    works = false;  // the "0" is lost: the guard must still lift the key
    EXPECT_FALSE(line.key(false));
    EXPECT_EQ(common::take_key_down(), 42);

    works = false;  // even a "1" that failed may have reached the device
    EXPECT_FALSE(line.key(true));
    EXPECT_EQ(common::take_key_down(), 42);

    works = true;
    EXPECT_TRUE(line.key(true));
  }
  // Closed with the key down: the descriptor is no longer ours to write on.
  EXPECT_EQ(common::take_key_down(), common::kNoKeyDown);
  EXPECT_EQ(sent, "1011");
}

}  // namespace
}  // namespace morsello::platform
