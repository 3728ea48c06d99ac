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
// before the first tone (40 to 90 ms on a PulseAudio pipe sink, once in the
// program's life; a null sink gives its first callbacks slowly). A caller
// whose bounded wait runs out meanwhile plays on the running device.
constexpr std::uint64_t kWarmUpCallbacks = 8;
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

void on_data(ma_device* device, void* output, const void*, ma_uint32 frames) {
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
// (want_open, want_close) and reads `state`; it never waits on the device.
struct MiniaudioAudio::Engine {
  // Warming: the device runs, its first callbacks are still to come.
  enum class State { NotStarted, Starting, Warming, Started, Failed, ShutDown };
  std::atomic<State> state{State::NotStarted};
  ma_device device{};
  ToneGate gate{kRate};
  std::atomic<std::int64_t> started_ns{0};     // when its first callbacks had come
  std::vector<std::unique_ptr<Tone>> retired;  // UI thread: maybe still read by the audio thread

  std::mutex m;
  std::condition_variable changed;
  bool want_open = false;   // guarded by m
  bool want_close = false;  // guarded by m

  void set(State s) {
    {
      const std::lock_guard lock(m);
      state = s;
    }
    changed.notify_all();
  }

  // The sound thread: open on request, then hold the device until asked to
  // close it. A failure is final, as a second connect would hang the same way.
  static void run(std::shared_ptr<Engine> e) {
    bool closing = false;
    {
      std::unique_lock lock(e->m);
      e->changed.wait(lock, [&] { return e->want_open || e->want_close; });
      closing = e->want_close;
    }
    if (closing) {
      e->set(State::ShutDown);
      return;
    }
    if (!e->open()) {
      e->set(State::Failed);
      return;
    }
    e->set(State::Warming);
    e->warm_up();
    e->set(State::Started);
    {
      std::unique_lock lock(e->m);
      e->changed.wait(lock, [&] { return e->want_close; });
    }
    ma_device_uninit(&e->device);
    e->set(State::ShutDown);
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
    if (ma_device_start(&device) != MA_SUCCESS) {
      ma_device_uninit(&device);
      return false;
    }
    return true;
  }

  void warm_up() {
    const std::int64_t give_up = monotonic_now() + 1000 * kNsPerMs;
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
      if (state != State::NotStarted) return;
      state = State::Starting;
      want_open = true;
      // Detached: a thread stuck in a hung connect must not hold up the end
      // of the program. It owns the engine as long as it runs.
      std::thread(run, self).detach();
    }
    changed.notify_all();
  }

  bool started_within(std::int64_t wait_ms) {
    std::unique_lock lock(m);
    changed.wait_for(lock, std::chrono::milliseconds(std::max<std::int64_t>(wait_ms, 0)),
                     [&] { return state != State::Starting && state != State::Warming; });
    return running();
  }

  // Asks the sound thread to close the device and waits a bounded time for
  // it; the audio thread may still read the retired tones until then, so
  // they stay with the engine, which the sound thread keeps alive.
  void close() {
    std::unique_lock lock(m);
    if (state == State::NotStarted) {
      state = State::ShutDown;
      return;
    }
    want_close = true;
    lock.unlock();
    changed.notify_all();
    lock.lock();
    changed.wait_for(lock, std::chrono::milliseconds(kSoundStartWaitMs),
                     [&] { return state == State::ShutDown || state == State::Failed; });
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
  GatedSound(std::shared_ptr<MiniaudioAudio::Engine> engine, std::unique_ptr<Tone> tone)
      : engine_(std::move(engine)), tone_(std::move(tone)) {}
  ~GatedSound() override {
    stop();
    engine_->retire(std::move(tone_));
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

MiniaudioAudio::MiniaudioAudio() : engine_(std::make_shared<Engine>()) {}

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
  return std::make_unique<GatedSound>(engine_, std::move(tone));
}

void MiniaudioAudio::shutdown() { engine_->close(); }

std::string MiniaudioAudio::backend_name() const {
  if (!engine_->running()) return {};
  return ma_get_backend_name(engine_->device.pContext->backend);
}

void MiniaudioAudio::play_for(std::vector<float> samples, int ms) {
  Engine& e = *engine_;
  if (!e.running() || samples.empty() || ms <= 0) return;
  auto tone = std::make_unique<Tone>();
  tone->samples = std::move(samples);
  const std::int64_t t_on = monotonic_now();
  const std::uint64_t on = e.gate.request_on(tone.get(), t_on, false);
  if (on == 0) return;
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
