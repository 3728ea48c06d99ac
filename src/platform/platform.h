// SPDX-License-Identifier: GPL-3.0-or-later
// The only window onto the outside world that src/core sees. Each backend
// (linux/, windows/, sim/) implements these interfaces; the build picks one.
// Every call is made from the one user-interface thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace morsello::platform {

struct Rgb {
  std::uint8_t r = 0, g = 0, b = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

// ---------------------------------------------------------------- windows

enum class WidgetKind {
  Label,         // static text, no focus
  DisplayLabel,  // static text with a sunken border
  Edit,          // single-line edit field
  UpperEdit,     // edit field that turns typed and pasted letters into capitals
  Button,        // push button; a press sends a widget event with its number
};

using FontId = int;
inline constexpr FontId kDefaultFont = 0;  // the platform's default dialog font

struct WidgetSpec {
  int window = 0;  // number of the window that owns the widget
  int number = 0;  // unique among all widgets of the program
  WidgetKind kind = WidgetKind::Label;
  int x = 0, y = 0, w = 0, h = 0;  // client-area pixels, never scaled for DPI
  std::string text;                // UTF-8
  FontId font = kDefaultFont;
  std::optional<Rgb> text_color;  // unset: the system's standard colour
};

enum class EventKind {
  Widget,  // a widget of ours did something; `number` is its widget number
  Timer,   // a window timer fired; `number` is the timer id
  Close,   // the close box of window `window` was used
  Other,   // any other activity in our windows (mouse, keys, paint)
};

struct Event {
  EventKind kind = EventKind::Other;
  int window = 0;
  int number = 0;
};

class Gui {
 public:
  virtual ~Gui() = default;

  // The drawing-surface service; false when it cannot be initialised.
  virtual bool init_surface_service() = 0;
  // A font by face name, point size (converted with the display's vertical
  // DPI) and weight; a missing face gives the nearest match.
  virtual FontId create_font(const std::string& face, int points, bool bold) = 0;

  // Opens a window with the given client size, centred on the primary screen
  // (outer frame included), with title bar, window menu and close box, not
  // resizable. A window already open under `number` is destroyed first, with
  // its widgets and timers.
  virtual void open_window(int number, int width, int height, const std::string& title,
                           Rgb background) = 0;
  virtual void close_window(int number) = 0;
  virtual void start_timer(int window, int timer_id, int period_ms) = 0;

  // Creates a widget; one already existing under the same number is destroyed
  // first (a re-created focusable widget keeps its place in the Tab order).
  // Takes no input. The change is on screen at the latest when the program
  // next blocks: in a wait of the clock or the keyboard, a wait for an event,
  // a pump step or a message box (the drawing may be deferred until then).
  virtual void create_widget(const WidgetSpec& spec) = 0;
  // Destroys the widget under `number`, if any, and lets the window show what
  // lies beneath it (for the main window, the white surface).
  virtual void destroy_widget(int number) = 0;
  // The current text of an edit field, exactly as shown; empty if none.
  virtual std::string field_text(int number) = 0;

  // Blocks until the next event of any of our windows.
  virtual Event wait_event() = 0;
  // Takes at most one pending event without waiting and lets the window
  // system process it (repaints happen); any widget event it yields is dropped.
  virtual void pump_one() = 0;

  // Marks the whole of `window` (its white area and its widgets) to be
  // painted again.
  virtual void mark_for_repaint(int window) = 0;
  // Paints now what is marked in every window of ours; takes no other event.
  virtual void repaint_now() = 0;

  // Modal box with a title, a text, one OK button and no icon.
  virtual void message_box(const std::string& title, const std::string& text) = 0;

  virtual void shutdown() = 0;
};

// ---------------------------------------------------------------- keyboard

class Keyboard {
 public:
  virtual ~Keyboard() = default;
  virtual bool init() = 0;
  // A snapshot of the Escape key: true when down. Empty when no snapshot can be
  // taken (the window `main_window` is not the foreground window).
  virtual std::optional<bool> escape_down(int main_window) = 0;
  // Blocks until an examination or the wall clock may tell something new: a
  // key or foreground change, the next second of the wall clock, and at most
  // one second. Takes no window event.
  virtual void wait_for_change() = 0;
};

// ---------------------------------------------------------------- serial

// Line settings of an open. Parity is always none, and so is software flow
// control (XON/XOFF): the backends clear both and refuse a port that keeps
// them, as a stray XOFF from the device would hold the key-up byte back.
struct SerialSettings {
  int baud = 0;
  int data_bits = 0;
  int stop_bits = 0;
  bool rts_cts_flow = false;  // output flow control by CTS
  bool rts_on = false;        // RTS asserted; DTR and DSR left as found
  int input_queue = 0;
  int output_queue = 0;
  int write_timeout_constant_ms = 0;
  int write_timeout_per_byte_ms = 0;
};

// A transport: it moves bytes and knows nothing of what they mean.
class SerialConnection {
 public:
  virtual ~SerialConnection() = default;  // closes the port
  // Writes the bytes; false on failure or time-out. Never reads.
  virtual bool write(std::span<const std::uint8_t> bytes) = 0;
  // The descriptor or handle under the connection: what an abrupt end of the
  // session writes its last "0" on (platform/common/key_guard.h).
  virtual std::intptr_t native_handle() const = 0;
};

// The keying device's line on one open connection, and the only owner of its
// protocol: "1" puts the key down, "0" lifts it. It marks in the key guard
// which connection holds the key down, so that an abrupt end of the session
// lifts it. Written once for every backend (platform/common/).
class KeyingConnection {
 public:
  explicit KeyingConnection(std::unique_ptr<SerialConnection> line);
  ~KeyingConnection();  // the key is no longer ours to lift; closes the line
  KeyingConnection(const KeyingConnection&) = delete;
  KeyingConnection& operator=(const KeyingConnection&) = delete;
  // Writes the key byte; false when it did not go out whole.
  bool key(bool down);

 private:
  std::unique_ptr<SerialConnection> line_;
};

// Why an open of a port failed, for the operator.
enum class PortFault {
  None,
  Missing,         // no such port, or unplugged
  Denied,          // the user lacks the right to use it
  Busy,            // another program (or this one) holds it
  Refused,         // it does not take the line settings
  NotASerialPort,  // a file, pipe, terminal or other device under the name
  Other,
};

struct PortFailure {
  PortFault fault = PortFault::None;
  std::string group;  // Denied: the group that may use the port, where known
};

class Serial {
 public:
  virtual ~Serial() = default;
  // Why the latest open() gave null.
  virtual PortFailure last_failure() const = 0;
  // Opens a port by name ("COM3", or a device path where the platform has
  // them) for exclusive use and applies the settings; null on any failure,
  // including a port this process already holds open.
  virtual std::unique_ptr<SerialConnection> open(const std::string& name,
                                                 const SerialSettings& settings) = 0;
  // Port names the discovery tries after COM1 to COM20, where the platform
  // has other usual places for serial adapters; may be empty.
  virtual std::vector<std::string> extra_port_names() = 0;
  // What the system calls the device behind one of those names (a USB
  // adapter's product name, say), so that the operator knows it; empty when
  // it does not know.
  virtual std::string port_description(const std::string& /*name*/) { return {}; }
};

// ---------------------------------------------------------------- sound

class Sound {
 public:
  virtual ~Sound() = default;      // releases the sound
  virtual void play_looped() = 0;  // from the first sample, full volume
  virtual void stop() = 0;         // at once
};

// How long a caller waits at most for the sound output to start. A healthy
// start (connecting to the sound server, opening the device and its first
// callbacks) takes 40 to 140 ms, and a run asks for it before the keying
// device's 2 s settle; a sound server that hangs costs a run this much once,
// less than the main window's 250 ms timer, and then the run goes on
// without its side tone.
inline constexpr std::int64_t kSoundStartWaitMs = 200;

// How long the output stays open after its last use (a tone, a beep or a
// request_start) before it closes its device, so that an idle program keeps
// no stream open on the sound server and costs no audio callbacks. Well above
// the gaps inside a message and between the steps of a run, and several times
// the longest start (Windows: about 1.7 s with its warm-up), so that the
// device is not closed and opened again over and over; short enough that the
// sound card can suspend soon after the operator stops.
inline constexpr std::int64_t kSoundIdleCloseMs = 5000;

class Audio {
 public:
  virtual ~Audio() = default;
  // Asks for the output on the default device to start, on a thread of its
  // own, and returns at once. Harmless while it starts or plays, where it
  // counts as a use and keeps the output open kSoundIdleCloseMs longer. A
  // start that failed is tried again at the next request; one that hangs is
  // left to go on, and requests meanwhile start nothing more.
  virtual void request_start() = 0;
  // Whether the output plays: asks for the start if nobody has, then waits
  // for it at most `wait_ms` milliseconds while the sound server has not
  // answered. A server that has answered is waited for until the device
  // runs (a bounded step); a running device plays even while its first
  // callbacks are still to come.
  virtual bool started_within(std::int64_t wait_ms) = 0;
  // A sound from signed little-endian PCM samples, copied (the caller may free
  // its buffer at once). Null when no playable sound can be made.
  virtual std::unique_ptr<Sound> make_sound(std::span<const std::uint8_t> pcm, int sample_rate,
                                            int channels, int bits_per_sample) = 0;
  virtual void shutdown() = 0;
};

// ---------------------------------------------------------------- system

// a + b and a * b, held at the ends of the 64-bit range instead of wrapping:
// the clocks' deadlines and the core's durations of hours and days alike.
inline std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
  std::int64_t r = 0;
  if (!__builtin_add_overflow(a, b, &r)) return r;
  return b > 0 ? INT64_MAX : INT64_MIN;
}
inline std::int64_t saturating_mul(std::int64_t a, std::int64_t b) {
  std::int64_t r = 0;
  if (!__builtin_mul_overflow(a, b, &r)) return r;
  return (a < 0) == (b < 0) ? INT64_MAX : INT64_MIN;
}

struct LocalTime {
  int year = 0, month = 0, day = 0;      // month and day from 1
  int hour = 0, minute = 0, second = 0;  // hour 0 to 23
};

class Clock {
 public:
  virtual ~Clock() = default;
  virtual LocalTime local_now() = 0;
  // The wall clock as milliseconds since 1970-01-01 00:00 UTC.
  virtual std::int64_t utc_ms() = 0;
  // Blocks for `ms` milliseconds with 1 ms resolution; 0 or less returns at once.
  // Consecutive waits keep to one grid of deadlines (platform/common).
  virtual void sleep_ms(std::int64_t ms) = 0;
  // As sleep_ms, and calls `stop` about every `poll_ms` meanwhile: false as
  // soon as it says true, true when the whole time has passed.
  virtual bool sleep_ms_or_stop(std::int64_t ms, std::int64_t poll_ms,
                                const std::function<bool()>& stop) = 0;
};

class Beeper {
 public:
  virtual ~Beeper() = default;
  // A tone of `hz` for `ms`, returning when it has ended. Silent and immediate
  // where the platform has no beep.
  virtual void beep(int hz, int ms) = 0;
};

// Why a file operation failed; the core names the reason to the operator.
enum class FileFault {
  None,      // it worked
  Missing,   // no such file (a dangling link counts as missing)
  Denied,    // the user may not read or write it
  InUse,     // another program holds it
  NotAFile,  // a folder, pipe or device under the settings file's name
  NoSpace,   // the disk or the user's quota is full
  LinkLoop,  // symbolic links under the name lead round in a loop
  Other,
};

struct FileAppend {
  FileFault fault = FileFault::None;
  std::int64_t size = 0;  // of the file after the append
};

struct FileRead {
  std::string bytes;
  FileFault fault = FileFault::None;
  explicit operator bool() const { return fault == FileFault::None; }
};

// Whole-file operations on names relative to the working directory. A name
// that is a symbolic link stands for its target. Each open takes the file
// exclusively until the call returns, and never blocks.
class Files {
 public:
  virtual ~Files() = default;
  // The bytes of a regular file.
  virtual FileRead read(const std::string& name) = 0;
  // Creates the file with `bytes` when it does not exist; an existing file is
  // left alone (Missing is never the answer, anything else is). A file it
  // could not fill is removed again.
  virtual FileFault create(const std::string& name, const std::string& bytes) = 0;
  // Replaces the content of the file (creating it if missing) as an editor
  // would: refused when the user may not write the file itself; the file keeps
  // its mode, owner and links. On failure the old content is whole and no
  // temporary file is left.
  virtual FileFault replace(const std::string& name, const std::string& bytes) = 0;
  // Adds `bytes` at the end of the file (creating it) in one write, handed to
  // the system at once: nothing waits in a buffer of the process. Takes no
  // lock, so it never waits for another program.
  virtual FileAppend append(const std::string& name, const std::string& bytes) = 0;
  // Renames `from` to `to`, replacing `to` if it exists.
  virtual FileFault rename(const std::string& from, const std::string& to) = 0;
  // A line to add to `name` should the session end the process abruptly (a
  // signal, a logout) before the next call: `head`, then the milliseconds
  // since `since_utc_ms` in decimal, then `tail`. The file is opened now, so
  // the end itself only writes. An empty `name` withdraws the line.
  virtual void set_end_line(const std::string& name, const std::string& head,
                            const std::string& tail, std::int64_t since_utc_ms) = 0;
  // Claims the folder for this process until it ends, so that two copies of
  // the program never share one settings file; false when another holds it.
  virtual bool claim_folder() = 0;
};

// Everything the program uses, handed to it at entry.
struct Platform {
  Gui& gui;
  Keyboard& keyboard;
  Serial& serial;
  Audio& audio;
  Clock& clock;
  Beeper& beeper;
  Files& files;
};

}  // namespace morsello::platform
