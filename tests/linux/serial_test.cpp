// SPDX-License-Identifier: GPL-3.0-or-later
// Serial ports against real pseudo-terminal pairs made by socat: one end is
// linked into a temporary device directory as the port, the test reads the
// other end. Every wait is for a condition, with a time limit.
#include "platform/linux/serial.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/morse/keying.h"

extern char** environ;

namespace morsello::platform::linux_backend {
namespace {

namespace fs = std::filesystem;
using Steady = std::chrono::steady_clock;
using namespace std::chrono_literals;

bool wait_for(const std::function<bool()>& condition, std::chrono::milliseconds limit = 5s) {
  const auto until = Steady::now() + limit;
  while (!condition()) {
    if (Steady::now() > until) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

bool is_terminal_link(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISCHR(st.st_mode);
}

// A socat process joining two new pseudo-terminals, linked as `port` and
// `peer`; stopped by its PID.
class PtyPair {
 public:
  PtyPair(std::string port, std::string peer) : port_(std::move(port)), peer_(std::move(peer)) {
    const std::string a = "pty,raw,echo=0,link=" + port_;
    const std::string b = "pty,raw,echo=0,link=" + peer_;
    const char* argv[] = {"socat", a.c_str(), b.c_str(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const int rc =
        posix_spawnp(&pid_, "socat", &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) pid_ = -1;
  }
  ~PtyPair() {
    if (peer_fd_ >= 0) ::close(peer_fd_);
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  PtyPair(const PtyPair&) = delete;
  PtyPair& operator=(const PtyPair&) = delete;

  // True once both links are there and the peer end is open for reading.
  bool ready() {
    if (pid_ <= 0) return false;
    if (!wait_for([&] { return is_terminal_link(port_) && is_terminal_link(peer_); })) return false;
    peer_fd_ = ::open(peer_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    return peer_fd_ >= 0;
  }

  bool write_peer(const std::string& bytes) {
    return ::write(peer_fd_, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  }

  // The bytes that arrive at the peer within `limit`, up to `count` of them.
  std::string read_peer(std::size_t count, std::chrono::milliseconds limit = 3s) {
    std::string got;
    const auto until = Steady::now() + limit;
    while (got.size() < count && Steady::now() < until) {
      pollfd p{peer_fd_, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      char buf[256];
      const ssize_t n = ::read(peer_fd_, buf, std::min(sizeof buf, count - got.size()));
      if (n > 0) got.append(buf, static_cast<std::size_t>(n));
    }
    return got;
  }

 private:
  std::string port_, peer_;
  pid_t pid_ = -1;
  int peer_fd_ = -1;
};

bool write_text(SerialConnection& c, const std::string& s) {
  return c.write(std::span(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()));
}

class SerialTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/morsello-serial-XXXXXX";
    ASSERT_NE(::mkdtemp(name), nullptr);
    dir_ = name;
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string dir_;
  SerialSettings settings_ =
      ::morsello::morse::keying_line_settings();  // 9600 8N1, as the program opens
};

TEST_F(SerialTest, BytesWrittenToACOMPortArriveInOrder) {
  PtyPair pair(dir_ + "/ttyS2", dir_ + "/peer");
  ASSERT_TRUE(pair.ready());
  TermiosSerial serial(dir_);
  auto port = serial.open("COM3", settings_);
  ASSERT_NE(port, nullptr);
  for (const char* b : {"1", "0", "1", "0"}) EXPECT_TRUE(write_text(*port, b));
  EXPECT_TRUE(write_text(*port, "\x01\xff\n\r\x11\x13 end"));  // no byte is translated
  const std::string want = "1010\x01\xff\n\r\x11\x13 end";
  EXPECT_EQ(pair.read_peer(want.size() + 1, 500ms), want);
}

// Raw 9600 8N1 without RTS/CTS and without software flow control, whatever
// the port had before: an XOFF byte from the device must not hold back the
// key-up byte.
TEST_F(SerialTest, TheLineIsRaw8N1WithoutAnyFlowControl) {
  PtyPair pair(dir_ + "/ttyS0", dir_ + "/peer");
  ASSERT_TRUE(pair.ready());
  // A descriptor opened before ours (exclusive mode keeps later ones out).
  const int watch = ::open((dir_ + "/ttyS0").c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(watch, 0);
  TermiosSerial serial(dir_);
  constexpr tcflag_t kSoftwareFlow = IXON | IXOFF | IXANY;
  constexpr tcflag_t kCooked = ICRNL | INLCR | IGNCR | ISTRIP | BRKINT | PARMRK;
  for (const tcflag_t found : {tcflag_t{0}, kSoftwareFlow | kCooked}) {
    termios before{};
    ASSERT_EQ(::tcgetattr(watch, &before), 0);
    before.c_iflag = (before.c_iflag & ~(kSoftwareFlow | kCooked)) | found;
    before.c_cflag |= PARENB | CSTOPB | CRTSCTS;
    before.c_lflag |= ICANON | ECHO;
    ::cfsetospeed(&before, B115200);
    ASSERT_EQ(::tcsetattr(watch, TCSANOW, &before), 0);

    auto port = serial.open("COM1", settings_);
    ASSERT_NE(port, nullptr);
    termios t{};
    ASSERT_EQ(::tcgetattr(watch, &t), 0);
    EXPECT_EQ(::cfgetospeed(&t), B9600);
    EXPECT_EQ(::cfgetispeed(&t), B9600);
    EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(t.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
    EXPECT_EQ(t.c_cflag & (CLOCAL | CREAD), static_cast<tcflag_t>(CLOCAL | CREAD));
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
    EXPECT_EQ(t.c_oflag & OPOST, 0u);
    EXPECT_EQ(t.c_iflag & (kSoftwareFlow | kCooked), 0u);

    // The device sends XOFF; the key still goes down and up.
    ASSERT_TRUE(pair.write_peer("\x13"));
    EXPECT_TRUE(write_text(*port, "1"));
    EXPECT_TRUE(write_text(*port, "0"));
    EXPECT_EQ(pair.read_peer(2, 1s), "10");
  }
  ::close(watch);
}

// The lock refuses a second opener of the same device, root and this very
// process included, under any name for it; the release lets the next one in.
TEST_F(SerialTest, APortIsHeldExclusivelyUntilReleased) {
  PtyPair pair(dir_ + "/ttyS2", dir_ + "/peer");
  ASSERT_TRUE(pair.ready());
  TermiosSerial serial(dir_);
  auto first = serial.open("COM3", settings_);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(serial.open("COM3", settings_), nullptr);
  EXPECT_EQ(serial.open(dir_ + "/ttyS2", settings_), nullptr);
  EXPECT_EQ(TermiosSerial(dir_).open("COM3", settings_), nullptr);
  first.reset();
  auto second = serial.open("COM3", settings_);
  ASSERT_NE(second, nullptr);
  EXPECT_TRUE(write_text(*second, "1"));
  EXPECT_EQ(pair.read_peer(1), "1");
}

std::string upper(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::toupper(c); });
  return s;
}

TEST_F(SerialTest, PortNames) {
  PtyPair pair(dir_ + "/ttyS2", dir_ + "/peer");
  ASSERT_TRUE(pair.ready());
  fs::create_directory(dir_ + "/sub");
  fs::create_symlink(dir_ + "/ttyS2", dir_ + "/sub/ttyacm0");
  fs::create_symlink(dir_ + "/ttyS2", dir_ + "/sub/dual");
  fs::create_symlink(dir_ + "/ttyS2", dir_ + "/sub/DUAL");
  struct Row {
    std::string name;
    bool opens;
  } const rows[] = {
      {"COM3", true},
      {"com3", true},
      {"COM03", false},  // no leading zero
      {"COM0", false},
      {"COM256", false},
      {"COM99", false},  // nothing there
      {"COM3 ", false},
      {"COM", false},
      {"", false},
      {"ttyS2", false},  // not a path, not a COM name
      {dir_ + "/ttyS2", true},
      {upper(dir_ + "/sub/ttyacm0"), true},  // as the upper-case port field holds it
      {dir_ + "/sub/DUAL", true},            // exact
      {dir_ + "/sub/Dual", false},           // two entries match: ambiguous
      {dir_ + "/sub/missing", false},
      {"/dev/null", false},  // not a terminal
  };
  TermiosSerial serial(dir_);
  for (const Row& r : rows) {
    auto port = serial.open(r.name, settings_);
    EXPECT_EQ(port != nullptr, r.opens) << "'" << r.name << "'";
  }
}

// What the operator reads when a name leads to no serial port. Terminals are
// refused before they are touched: keying one would write into it and leave
// it raw.
TEST_F(SerialTest, ANameThatIsNoSerialPortSaysWhy) {
  PtyPair pair(dir_ + "/ttyS2", dir_ + "/peer");
  ASSERT_TRUE(pair.ready());
  ASSERT_EQ(::mkfifo((dir_ + "/fifo").c_str(), 0600), 0);
  { std::ofstream(dir_ + "/plain") << "1"; }
  fs::create_directory(dir_ + "/folder");
  fs::create_symlink(dir_ + "/ttyS2", dir_ + "/arduino");  // a link to a port is fine
  TermiosSerial serial(dir_);
  const std::string long_name = "/dev/" + std::string(100'000, 'A');
  struct Row {
    std::string name;
    std::string says;  // empty: it opens
  } const rows[] = {
      {"COM3", ""},
      {dir_ + "/arduino", ""},
      {"COM9", "COM9 saknas"},
      {"/dev/null", "/dev/null är ingen serieport"},
      {"/dev/stdout", "/dev/stdout är ingen serieport"},  // a pipe, a file or our terminal
      {"/dev/tty", "/dev/tty är ingen serieport"},
      {"/dev/ptmx", "/dev/ptmx är ingen serieport"},
      {"/dev/console", "/dev/console är ingen serieport"},
      {dir_ + "/fifo", dir_ + "/fifo är ingen serieport"},  // and no open that blocks
      {dir_ + "/plain", dir_ + "/plain är ingen serieport"},
      {dir_ + "/folder", dir_ + "/folder är ingen serieport"},
      {long_name, "/dev/" + std::string(34, 'A') + "… saknas"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name.substr(0, 60));
    auto port = serial.open(r.name, settings_);
    EXPECT_EQ(port == nullptr, !r.says.empty());
    if (port == nullptr) {
      EXPECT_EQ(morse::port_trouble(r.name, serial.last_failure()), r.says);
    }
  }
  EXPECT_EQ(morse::shown_port_name(long_name).size(), 39u + std::string("…").size());
}

// A keying device plugged in later is found by the next open.
TEST_F(SerialTest, ADeviceAppearingLaterIsOpenedByALaterOpen) {
  TermiosSerial serial(dir_);
  EXPECT_EQ(serial.open("COM5", settings_), nullptr);
  PtyPair pair(dir_ + "/ttyS4", dir_ + "/peer");
  ASSERT_TRUE(pair.ready());
  auto port = serial.open("COM5", settings_);
  ASSERT_NE(port, nullptr);
  EXPECT_TRUE(write_text(*port, "1"));
  EXPECT_EQ(pair.read_peer(1), "1");
}

// Nobody reads the peer: once the buffers are full a write gives up after
// its time-out instead of blocking.
TEST_F(SerialTest, AWriteThatCannotGoOutTimesOut) {
  PtyPair pair(dir_ + "/ttyS2", dir_ + "/peer");
  ASSERT_TRUE(pair.ready());
  settings_.write_timeout_constant_ms = 50;
  settings_.write_timeout_per_byte_ms = 0;
  auto port = TermiosSerial(dir_).open("COM3", settings_);
  ASSERT_NE(port, nullptr);
  const std::vector<std::uint8_t> chunk(1024, 'x');
  bool refused = false;
  for (int i = 0; i < 4096 && !refused; ++i) {
    const auto t0 = Steady::now();
    refused = !port->write(chunk);
    EXPECT_LT(Steady::now() - t0, 1s);
  }
  EXPECT_TRUE(refused);
}

// A device and a sysfs tree as the kernel lays them out for an Arduino
// (ttyACM: the tty's device is the USB interface) and an FTDI adapter
// (ttyUSB: one level further down), and a by-id link for a board sysfs
// does not describe.
class SerialNames : public SerialTest {
 protected:
  void SetUp() override {
    SerialTest::SetUp();
    dev_ = dir_ + "/dev";
    sys_ = dir_ + "/sys/class/tty";
    for (const char* d :
         {"ttyACM0", "ttyACM2", "ttyACM10", "ttyUSB0", "ttyS0", "ttyACMx", "ttyUSB01", "ttyUSB"})
      file(dev_ + "/" + d, "");
    const std::string usb = dir_ + "/sys/devices/usb1";
    file(usb + "/1-1/product", "Arduino Uno\n");
    fs::create_directories(usb + "/1-1/1-1:1.0");
    file(usb + "/1-2/product", "FT232R USB UART\n");
    fs::create_directories(usb + "/1-2/1-2:1.0/ttyUSB0");
    fs::create_directories(sys_ + "/ttyACM0");
    fs::create_directory_symlink(usb + "/1-1/1-1:1.0", sys_ + "/ttyACM0/device");
    fs::create_directories(sys_ + "/ttyUSB0");
    fs::create_directory_symlink(usb + "/1-2/1-2:1.0/ttyUSB0", sys_ + "/ttyUSB0/device");
    fs::create_directories(dev_ + "/serial/by-id");
    fs::create_symlink("../../ttyACM2", dev_ + "/serial/by-id/usb-Maker_Keyer_1234-if00");
  }
  static void file(const std::string& path, const std::string& text) {
    fs::create_directories(fs::path(path).parent_path());
    FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs(text.c_str(), f);
    std::fclose(f);
  }
  std::string dev_, sys_;
};

TEST_F(SerialNames, ExtraPortsAreTheUsbSerialDevicesThatExistInNumericOrder) {
  EXPECT_EQ(TermiosSerial(dev_, sys_).extra_port_names(),
            (std::vector<std::string>{dev_ + "/ttyACM0", dev_ + "/ttyACM2", dev_ + "/ttyACM10",
                                      dev_ + "/ttyUSB0"}));
  EXPECT_TRUE(TermiosSerial(dir_ + "/none", sys_).extra_port_names().empty());
}

TEST_F(SerialNames, ADeviceIsDescribedByItsUsbProductOrItsStableName) {
  TermiosSerial serial(dev_, sys_);
  EXPECT_EQ(serial.port_description(dev_ + "/ttyACM0"), "Arduino Uno");
  EXPECT_EQ(serial.port_description(dev_ + "/ttyUSB0"), "FT232R USB UART");
  EXPECT_EQ(serial.port_description(dev_ + "/ttyACM2"), "usb-Maker_Keyer_1234-if00");
  EXPECT_EQ(serial.port_description(dev_ + "/ttyACM10"), "");
  EXPECT_EQ(serial.port_description(dev_ + "/ttyACM7"), "");  // no such device
}

}  // namespace
}  // namespace morsello::platform::linux_backend
