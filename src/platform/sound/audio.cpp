// SPDX-License-Identifier: GPL-3.0-or-later
// Sound output through miniaudio's low-level device on the default output
// (PulseAudio or ALSA on Linux, WASAPI on Windows, or miniaudio's null device
// when there is none, so keying goes on silently). No system promises an
// output latency, so the onset delay is whatever the sound server adds; a unit
// test cannot hear the tone (the end-to-end tests capture it).
//
// Not ma_engine: its sounds start and stop only at the boundary of a processing
// chunk, which quantises every tone to the device period (50 ms dots came out
// between 37.5 and 56 ms on PulseAudio's 18.75 ms period). Our own data callback
// plays the one voice and switches it at exact frames instead (tone_gate.h).
#include "platform/sound/audio.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/sound/miniaudio_setup.h"
#include "platform/sound/tone_gate.h"

namespace morsello::platform::sound {

namespace {

constexpr int kRate = 48000;
// The device period. Its callbacks come straight from the backend (no fixed
// size, so no extra buffer in between): on PulseAudio a 25 ms period gives an
// onset delay of about 20 ms and rides out a busy machine without under-runs,
// where 10 ms (8.5 ms onset) glitched now and then.
constexpr ma_uint32 kPeriodMs = 25;
// The callbacks a start waits for, so that the latency estimate has settled
// before the first tone (40 to 90 ms on a PulseAudio pipe sink, after every
// start; a null sink gives its first callbacks slowly). A caller whose
// bounded wait runs out meanwhile plays on the running device.
constexpr std::uint64_t kWarmUpCallbacks = 8;
// The longest the priming may take; a device that has not called back that
// often by then plays all the same.
constexpr std::int64_t kPrimeGiveUpMs = 1000;
constexpr std::int64_t kNsPerMs = 1'000'000;

// The one clock of the tone gate: the UI thread stamps its requests with it
// and the audio callback places them by it.
std::int64_t monotonic_now() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void sleep_until(std::int64_t t_ns) {
  std::this_thread::sleep_until(
      std::chrono::steady_clock::time_point(std::chrono::nanoseconds(t_ns)));
}

// Runs once on each thread that renders the output (see the constructor).
std::atomic<void (*)()> on_output_thread{nullptr};

void on_data(ma_device* device, void* output, const void*, ma_uint32 frames) {
  thread_local bool seen = false;
  if (!seen) {
    seen = true;
    if (const auto hook = on_output_thread.load()) hook();
  }
  static_cast<ToneGate*>(device->pUserData)
      ->render(static_cast<float*>(output), frames, monotonic_now());
}

// Signed little-endian samples of 16 or 24 bits as floats; empty when the
// bytes are not whole samples.
std::vector<float> decode(std::span<const std::uint8_t> pcm, int bits) {
  const std::size_t width = static_cast<std::size_t>(bits / 8);
  if (pcm.size() % width != 0) return {};
  std::vector<float> out(pcm.size() / width);
  for (std::size_t i = 0; i < out.size(); ++i) {
    const std::uint8_t* p = pcm.data() + i * width;
    std::int32_t v = 0;
    for (std::size_t b = 0; b < width; ++b) v |= static_cast<std::int32_t>(p[b]) << (8 * b);
    const int shift = 32 - bits;  // sign-extend from the top byte
    v = static_cast<std::int32_t>(static_cast<std::uint32_t>(v) << shift) >> shift;
    out[i] = static_cast<float>(v) / static_cast<float>(1 << (bits - 1));
  }
  return out;
}

}  // namespace

// The output's device is opened, started and closed on a sound thread of its
// own: miniaudio's connect to the sound server has no time-out, and a server
// that hangs must never hold up the user-interface thread. The UI thread asks
// (want_open, want_close), marks its use (last_use_ns, holds) and reads
// `state`; it never waits on the device. The sound thread closes the device
// once it has been unused for kSoundIdleCloseMs, and opens it again on the
// next request.
struct MiniaudioAudio::Engine {
  // NotStarted: no device open, also after an idle close. Warming: the
  // device runs, its first callbacks are still to come. Closing: an idle
  // close under way; a request meanwhile turns it into Starting.
  enum class State { NotStarted, Starting, Warming, Started, Closing, Failed, ShutDown };
  std::atomic<State> state{State::NotStarted};
  ma_device device{};
  ToneGate gate{kRate};
  std::atomic<std::int64_t> started_ns{0};  // when this start's first callbacks had come
  // The server has answered this start: what is left (starting the device)
  // is quick, so a wait for the start may run on past its bound.
  std::atomic<bool> answered{false};
  std::vector<std::unique_ptr<Tone>> retired;  // UI thread: maybe still read by the audio thread

  std::mutex m;
  std::condition_variable changed;
  bool thread_running = false;   // guarded by m
  bool want_open = false;        // guarded by m
  bool want_close = false;       // guarded by m
  int holds = 0;                 // guarded by m: sounds alive, beeps playing
  std::int64_t last_use_ns = 0;  // guarded by m

  // The sound thread: open on request, hold the device while it is used,
  // close it when idle or at the end, and wait for the next request. A start
  // that fails is tried again on the next request; one that hangs keeps this
  // thread, and with it every later start, waiting on the server.
  static void run(std::shared_ptr<Engine> e) {
    std::unique_lock lock(e->m);
    for (;;) {
      e->changed.wait(lock, [&] { return e->want_open || e->want_close; });
      if (e->want_close) break;
      e->want_open = false;
      lock.unlock();
      const bool opened = e->open();
      lock.lock();
      if (!opened) {
        e->state = State::Failed;
        e->changed.notify_all();
        continue;
      }
      e->state = State::Warming;
      e->changed.notify_all();
      lock.unlock();
      e->warm_up();
      lock.lock();
      e->last_use_ns = monotonic_now();  // a fresh start counts as a use
      e->state = State::Started;
      e->changed.notify_all();
      e->hold_while_used(lock);
      e->state = State::Closing;
      lock.unlock();
      ma_device_uninit(&e->device);
      lock.lock();
      if (e->want_close) break;
      // A request that came while the device closed keeps its Starting.
      if (e->state == State::Closing) e->state = State::NotStarted;
      e->changed.notify_all();
    }
    e->state = State::ShutDown;
    e->thread_running = false;
    lock.unlock();
    e->changed.notify_all();
  }

  // Returns (with `lock` held) when asked to close, or when nothing has used
  // the output for kSoundIdleCloseMs.
  void hold_while_used(std::unique_lock<std::mutex>& lock) {
    constexpr std::int64_t kIdleNs = kSoundIdleCloseMs * kNsPerMs;
    while (!want_close) {
      const std::int64_t idle_at = last_use_ns + kIdleNs;
      if (holds == 0 && monotonic_now() >= idle_at) return;
      const std::int64_t until = holds > 0 ? monotonic_now() + kIdleNs : idle_at;
      changed.wait_until(lock,
                         std::chrono::steady_clock::time_point(std::chrono::nanoseconds(until)));
    }
  }

  bool open() {
    ma_device_config config = ma_device_config_init(ma_device_type_playback);
    config.playback.format = ma_format_f32;
    config.playback.channels = 1;
    config.sampleRate = kRate;
    config.periodSizeInMilliseconds = kPeriodMs;
    config.performanceProfile = ma_performance_profile_low_latency;
    config.noFixedSizedCallback = MA_TRUE;
    config.dataCallback = on_data;
    config.pUserData = &gate;
    if (ma_device_init(nullptr, &config, &device) != MA_SUCCESS) return false;
    gate.restart();  // no callback runs before the start
    {
      const std::lock_guard lock(m);
      answered = true;
    }
    changed.notify_all();
    if (ma_device_start(&device) != MA_SUCCESS) {
      ma_device_uninit(&device);
      return false;
    }
    return true;
  }

  // Waits (bounded) for the first callbacks of this start.
  void warm_up() {
    const std::int64_t give_up = monotonic_now() + kPrimeGiveUpMs * kNsPerMs;
    while (gate.callbacks() < kWarmUpCallbacks && monotonic_now() < give_up) {
      sleep_until(monotonic_now() + kNsPerMs);
    }
    started_ns = monotonic_now();
  }

  bool running() const {
    const State s = state;
    return s == State::Warming || s == State::Started;
  }

  void request_open(const std::shared_ptr<Engine>& self) {
    {
      const std::lock_guard lock(m);
      switch (state) {
        case State::Warming:
        case State::Started: last_use_ns = monotonic_now(); return;
        case State::Starting:
        case State::ShutDown: return;
        case State::NotStarted:
        case State::Closing:
        case State::Failed: break;
      }
      state = State::Starting;
      answered = false;
      want_open = true;
      if (!thread_running) {
        thread_running = true;
        // Detached: a thread stuck in a hung connect must not hold up the end
        // of the program. It owns the engine as long as it runs.
        std::thread(run, self).detach();
      }
    }
    changed.notify_all();
  }

  // Waits up to `wait_ms` for the device's first callbacks. The bound holds
  // for a server that does not answer; once it has, the start is healthy and
  // only slow (a busy machine, a sound card waking up), and the wait runs on
  // (bounded) until the device runs. A running device plays even while its
  // first callbacks are still to come, so a slow sink costs no tone. The
  // output closes when idle, so a run may well find it starting.
  bool started_within(std::int64_t wait_ms) {
    std::unique_lock lock(m);
    const auto starting = [&] { return state == State::Starting; };
    changed.wait_for(lock, std::chrono::milliseconds(std::max<std::int64_t>(wait_ms, 0)),
                     [&] { return !starting() && state != State::Warming; });
    if (starting() && answered && wait_ms > 0) {
      changed.wait_for(lock, std::chrono::milliseconds(kPrimeGiveUpMs + 100),
                       [&] { return !starting(); });
    }
    return running();
  }

  // A sound or a beep begins (true when the output plays) or ends: the device
  // stays open while one is alive, and kSoundIdleCloseMs after the last.
  bool hold() {
    const std::lock_guard lock(m);
    if (!running()) return false;
    ++holds;
    last_use_ns = monotonic_now();
    return true;
  }

  void release() {
    {
      const std::lock_guard lock(m);
      --holds;
      last_use_ns = monotonic_now();
    }
    changed.notify_all();
  }

  // Asks the sound thread to close the device and waits a bounded time for
  // it; the audio thread may still read the retired tones until then, so
  // they stay with the engine, which the sound thread keeps alive.
  void close() {
    std::unique_lock lock(m);
    if (!thread_running) {
      state = State::ShutDown;
      return;
    }
    want_close = true;
    lock.unlock();
    changed.notify_all();
    lock.lock();
    changed.wait_for(lock, std::chrono::milliseconds(kSoundStartWaitMs),
                     [&] { return state == State::ShutDown; });
  }

  void collect() {
    const std::uint64_t applied = gate.applied();
    std::erase_if(retired, [&](const auto& t) { return t->last_seq <= applied; });
  }

  void retire(std::unique_ptr<Tone> tone) {
    collect();
    if (running() && tone->last_seq > gate.applied()) {
      retired.push_back(std::move(tone));
    }
  }
};

namespace {

class GatedSound final : public Sound {
 public:
  // Made only while the engine holds the output for it.
  GatedSound(std::shared_ptr<MiniaudioAudio::Engine> engine, std::unique_ptr<Tone> tone)
      : engine_(std::move(engine)), tone_(std::move(tone)) {}
  ~GatedSound() override {
    stop();
    engine_->retire(std::move(tone_));
    engine_->release();
  }
  GatedSound(const GatedSound&) = delete;
  GatedSound& operator=(const GatedSound&) = delete;

  void play_looped() override {
    if (!engine_->running()) return;
    const std::uint64_t seq = engine_->gate.request_on(tone_.get(), monotonic_now(), playing_);
    if (seq == 0) return;  // the output has stalled: no tone this time
    tone_->last_seq = seq;
    playing_ = true;
  }

  void stop() override {
    if (!playing_) return;
    playing_ = false;
    if (!engine_->running()) return;
    tone_->last_seq = engine_->gate.request_off(tone_.get(), monotonic_now());
  }

 private:
  std::shared_ptr<MiniaudioAudio::Engine> engine_;
  std::unique_ptr<Tone> tone_;
  bool playing_ = false;
};

}  // namespace

MiniaudioAudio::MiniaudioAudio(void (*on_thread)()) : engine_(std::make_shared<Engine>()) {
  if (on_thread != nullptr) on_output_thread = on_thread;
}

MiniaudioAudio::~MiniaudioAudio() { shutdown(); }

void MiniaudioAudio::request_start() { engine_->request_open(engine_); }

bool MiniaudioAudio::started_within(std::int64_t wait_ms) {
  request_start();
  return engine_->started_within(wait_ms);
}

std::int64_t MiniaudioAudio::ms_since_started() const {
  if (!engine_->running()) return -1;
  if (engine_->state != Engine::State::Started) return 0;  // its first callbacks still to come
  return (monotonic_now() - engine_->started_ns) / kNsPerMs;
}

std::unique_ptr<Sound> MiniaudioAudio::make_sound(std::span<const std::uint8_t> pcm,
                                                  int sample_rate, int channels,
                                                  int bits_per_sample) {
  if (!engine_->running()) return nullptr;
  if (sample_rate != kRate || channels != 1) return nullptr;
  if (bits_per_sample != 16 && bits_per_sample != 24) return nullptr;
  auto tone = std::make_unique<Tone>();
  tone->samples = decode(pcm, bits_per_sample);
  if (tone->samples.empty()) return nullptr;
  engine_->collect();
  if (!engine_->hold()) return nullptr;
  return std::make_unique<GatedSound>(engine_, std::move(tone));
}

void MiniaudioAudio::shutdown() { engine_->close(); }

std::string MiniaudioAudio::backend_name() const {
  if (!engine_->running()) return {};
  return ma_get_backend_name(engine_->device.pContext->backend);
}

void MiniaudioAudio::play_for(std::vector<float> samples, int ms) {
  Engine& e = *engine_;
  if (samples.empty() || ms <= 0 || !e.hold()) return;
  auto tone = std::make_unique<Tone>();
  tone->samples = std::move(samples);
  const std::int64_t t_on = monotonic_now();
  const std::uint64_t on = e.gate.request_on(tone.get(), t_on, false);
  if (on == 0) {
    e.release();
    return;
  }
  tone->last_seq = on;
  // The stop is stamped with the exact end, not with whenever the wait ended.
  const std::int64_t t_off = t_on + ms * kNsPerMs;
  sleep_until(t_off);
  const std::uint64_t off = e.gate.request_off(tone.get(), t_off);
  tone->last_seq = off;
  // An output that has stalled (a stopped sound server) holds the caller no
  // longer than a start may; the stop is queued and follows in order anyway.
  const std::int64_t give_up = monotonic_now() + kSoundStartWaitMs * kNsPerMs;
  while (e.gate.applied() < off && monotonic_now() < give_up) {
    sleep_until(monotonic_now() + kNsPerMs);
  }
  e.retire(std::move(tone));
  e.release();
}

void AudioBeeper::beep(int hz, int ms) {
  if (before_wait_) before_wait_();
  if (hz <= 0 || ms <= 0 || !audio_.started_within(kSoundStartWaitMs)) return;
  const int n = kRate / hz;
  if (n < 2) return;  // above half the sample rate nothing can sound
  std::vector<float> period(static_cast<std::size_t>(n));
  constexpr double kTwoPi = 6.283185307179586;
  for (int i = 0; i < n; ++i) period[i] = static_cast<float>(0.8 * std::sin(kTwoPi * i / n));
  audio_.play_for(std::move(period), ms);
}

}  // namespace morsello::platform::sound
