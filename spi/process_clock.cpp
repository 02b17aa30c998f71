#include "spi/process_clock.h"

#include <time.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <type_traits>

#include "spi/byte_order.h"
#include "spi/feedback.h"
#include "spi/spi_vector.h"

static_assert(std::is_same_v<decltype(&Eos_GetTimestamp), PFN_Eos_GetTimestamp>);

namespace spi {
namespace {

uint64_t MonotonicNs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<uint64_t>(ts.tv_nsec);
}

uint64_t NanosecondFrequency() { return 1000000000ull; }

uint64_t RealtimeFileTime() {
  timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  return kFileTimeOf1970 + static_cast<uint64_t>(ts.tv_sec) * kFileTimePerSecond +
         static_cast<uint64_t>(ts.tv_nsec) / 100;
}

void SleepMs(uint32_t milliseconds) {
  timespec ts{static_cast<time_t>(milliseconds / 1000),
              static_cast<long>(milliseconds % 1000) * 1000000L};
  while (nanosleep(&ts, &ts) != 0) {
  }
}

constexpr ClockSource kSystemSource = {MonotonicNs, NanosecondFrequency, RealtimeFileTime, SleepMs,
                                       std::malloc};

std::mutex g_mutex;
ClockSource g_source = kSystemSource;  // guarded by g_mutex
EOS_DSC* g_clock = nullptr;            // guarded by g_mutex; never freed
uint64_t g_lastTimestamp = 0;          // guarded by g_mutex: the latest value handed out
bool g_recalibrating = false;          // guarded by g_mutex: one recalibration at a time

// Counter ticks to file-time units, split so that the product cannot overflow.
uint64_t TicksToFileTime(uint64_t ticks, uint64_t frequency) {
  return ticks / frequency * kFileTimePerSecond +
         ticks % frequency * kFileTimePerSecond / frequency;
}

// `time` at counter `from`, moved to counter `to`; never below 0.
uint64_t CarryForward(uint64_t time, uint64_t from, uint64_t to, uint64_t frequency,
                      uint64_t* moved = nullptr) {
  const bool before = to < from;
  const uint64_t units = TicksToFileTime(before ? from - to : to - from, frequency);
  if (moved != nullptr) *moved = units;
  if (!before) return time + units;
  return units < time ? time - units : 0;
}

// One microsecond after the timestamp value `value`, carried into the
// seconds so that the microsecond field stays below 1,000,000.
uint64_t OneMicrosecondLater(uint64_t value) {
  constexpr uint64_t kMicrosPerSecond = 1000000;
  constexpr uint64_t kMicrosMask = (uint64_t{1} << kTimestampSecondsShift) - 1;
  if ((value & kMicrosMask) + 1 < kMicrosPerSecond) return value + 1;
  return ((value >> kTimestampSecondsShift) + 1) << kTimestampSecondsShift;
}

// The next timestamp value: the clock's reading, but at least a microsecond
// after the last one handed out. Row keys are drawn from these values, so
// while the system time lies behind (set back, or recalibrated onto an
// earlier time) they must keep coming new rather than repeat the last one.
struct NextTimestamp {
  uint64_t value;
  bool recalibrate;  // the reading lay far enough from the base
};
NextTimestamp NextTimestampLocked() {
  const ClockReading reading = ReadClock(g_clock->Clock, g_source.counter());
  const uint64_t value = TimestampValue(reading.fileTime);
  const uint64_t next = OneMicrosecondLater(g_lastTimestamp);
  g_lastTimestamp = value > next ? value : next;
  return {g_lastTimestamp, reading.recalibrate};
}

// Samples without the lock, so that timestamps keep flowing from the old
// base during the 25 ms; the new base is installed in one step.
void Recalibrate(const ClockSource& source, uint64_t frequency) {
  const Calibration c = Calibrate(source, frequency);
  std::lock_guard lock(g_mutex);
  if (g_clock != nullptr) {
    g_clock->Clock.BaseTime = c.baseTime;
    g_clock->Clock.BaseCounter = c.baseCounter;
  }
  g_recalibrating = false;
}

}  // namespace

EOS_DSC* ProcessClock() {
  std::lock_guard lock(g_mutex);
  return g_clock;
}

ClockReading ReadClock(const EOS_CLOCK& clock, uint64_t counter) {
  uint64_t moved = 0;
  const uint64_t time =
      CarryForward(clock.BaseTime, clock.BaseCounter, counter, clock.Frequency, &moved);
  return {time, moved > kRecalibrateAfter};
}

Calibration Calibrate(const ClockSource& source, uint64_t frequency) {
  constexpr int kSamples = 5;
  uint64_t counters[kSamples];
  uint64_t times[kSamples];
  for (int i = 0; i < kSamples; ++i) {
    source.sleepMs(5);
    counters[i] = source.counter();
    times[i] = source.systemTime();
  }
  Calibration c{times[kSamples - 1], counters[kSamples - 1]};
  for (int i = 0; i < kSamples; ++i) {
    const uint64_t carried = CarryForward(times[i], counters[i], c.baseCounter, frequency);
    if (carried > c.baseTime) c.baseTime = carried;
  }
  return c;
}

uint64_t TimestampValue(uint64_t fileTime) {
  if (fileTime < kFileTimeOf1970) return 0;
  const uint64_t seconds = (fileTime - kFileTimeOf1970) / kFileTimePerSecond;
  const uint64_t microseconds = fileTime / 10 % 1000000;
  return seconds << kTimestampSecondsShift | microseconds;
}

ClockSource SetClockSourceForTesting(const ClockSource& source) {
  std::lock_guard lock(g_mutex);
  const ClockSource previous = g_source;
  g_source = source;
  return previous;
}

void ResetProcessClockForTesting() {
  std::lock_guard lock(g_mutex);
  if (g_clock != nullptr) {
    ClearIdWord(&g_clock->FMTID);
    std::free(g_clock);
  }
  g_clock = nullptr;
  g_lastTimestamp = 0;
  g_recalibrating = false;
}

}  // namespace spi

extern "C" int32_t Eos_Create(EOS_DSC** eos, MDS_FEEDBACK* fb) {
  using namespace spi;
  // The lock is held through the first calibration: a bind racing the first
  // one waits for its block instead of making a second.
  std::lock_guard lock(g_mutex);
  if (g_clock == nullptr) {
    void* memory = g_source.allocate(sizeof(EOS_DSC));
    if (memory == nullptr) return ReportIfAny(fb, MDS_RET_SYS_MALLOC, "EOS_DSC");
    auto* block = new (memory) EOS_DSC{};
    block->FMTID = EOS_DSC_FMTID;
    block->BoMark = SPI_BOMARK_LITTLE;
    block->PtrBits = SPI_PTRBITS;
    block->FmtVer = SPI_FMTVER;
    block->pClock = &block->Clock;
    block->Clock.FMTID = EOS_CLOCK_FMTID;
    block->Clock.Frequency = g_source.frequency();
    const Calibration c = Calibrate(g_source, block->Clock.Frequency);
    block->Clock.BaseTime = c.baseTime;
    block->Clock.BaseCounter = c.baseCounter;
    g_clock = block;
    PutBE64(block->CreateTime, NextTimestampLocked().value);
  }
  if (eos != nullptr) *eos = g_clock;
  return ReportIfAny(fb, MDS_RET_OK);
}

extern "C" int32_t Eos_GetTimestamp(uint8_t* timestamp, MDS_FEEDBACK* fb) {
  using namespace spi;
  ClockSource source;
  uint64_t frequency = 0;
  uint64_t value = 0;
  bool recalibrate = false;
  {
    std::lock_guard lock(g_mutex);
    if (g_clock == nullptr) return ReportIfAny(fb, MDS_RET_IVL_REF);
    source = g_source;
    frequency = g_clock->Clock.Frequency;
    const NextTimestamp next = NextTimestampLocked();
    value = next.value;
    recalibrate = next.recalibrate && !g_recalibrating;
    if (recalibrate) g_recalibrating = true;
  }
  if (timestamp != nullptr) PutBE64(timestamp, value);
  if (recalibrate) Recalibrate(source, frequency);
  return ReportIfAny(fb, MDS_RET_OK);
}
