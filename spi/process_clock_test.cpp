/*
 * Tests of the process clock. Most tests drive it through a hand-moved fake source installed by
 * the fixture: block construction, allocation failure, timestamp packing and the one-microsecond
 * step, recalibration every 100 s, and strictly rising timestamps when the system time falls
 * behind. Calibrate and ReadClock are also checked directly on scripted numbers. A final test uses
 * the real source from several threads. Clock state and FakeTime are process-wide, so each test
 * resets them before it runs.
 */
#include "spi/process_clock.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <set>
#include <thread>
#include <vector>

#include "spi/byte_order.h"
#include "spi/feedback_testing.h"

namespace {

using spi::testing::StaleFeedback;

using Stamp = std::array<uint8_t, 8>;

// At the fake frequency of 10^9 ticks per second, one millisecond is 10^6 ticks, and in 100 ns
// file-time units it is 10,000.
constexpr uint64_t kMs = 1000000;      // counter ticks (ns) per millisecond
constexpr uint64_t kMsFileTime = 10000;  // file-time units per millisecond

// A clock the test moves by hand. Each calibration sleep lets 5 ms pass on
// both the counter and the system time, unless time is frozen.
struct FakeTime {
  // These are static and shared by every test, so the fixture's SetUp sets each of them afresh.
  static inline uint64_t counter;
  static inline uint64_t system;
  static inline int sleeps;
  static inline bool frozen;
  static inline bool allocationFails;

  static uint64_t Counter() { return counter; }
  static uint64_t Frequency() { return 1000000000; }
  static uint64_t System() { return system; }
  // A calibration calls this five times, so `sleeps` counts calibrations in steps of five.
  static void Sleep(uint32_t ms) {
    ++sleeps;
    if (!frozen) Advance(ms);
  }
  static void* Allocate(std::size_t n) { return allocationFails ? nullptr : std::malloc(n); }
  // Moving the counter and the system time together keeps them consistent. The tests that set the
  // system back change the two separately.
  static void Advance(uint64_t ms) {
    counter += ms * kMs;
    system += ms * kMsFileTime;
  }
};

constexpr spi::ClockSource kFakeSource = {FakeTime::Counter, FakeTime::Frequency, FakeTime::System,
                                          FakeTime::Sleep, FakeTime::Allocate};

// Returns whatever bytes were stored. A nonzero code fails the test but still returns the zeroed
// stamp.
Stamp Take(MDS_FEEDBACK* fb) {
  Stamp s{};
  EXPECT_EQ(Eos_GetTimestamp(s.data(), fb), 0);
  return s;
}

// Seconds and microseconds of a stored timestamp.
uint64_t Seconds(const Stamp& s) { return spi::GetBE64(s.data()) >> 20; }
// The low 20 bits hold the microseconds, below the seconds field.
uint64_t Micros(const Stamp& s) { return spi::GetBE64(s.data()) & 0xFFFFF; }
uint64_t Value(const Stamp& s) { return spi::GetBE64(s.data()); }

class FakeClockTest : public testing::Test {
 protected:
  void SetUp() override {
    // The reset comes before the source is installed, so the next Eos_Create builds a new block
    // and calibrates it on the fake source. The returned previous source is restored in TearDown.
    spi::ResetProcessClockForTesting();
    previous_ = spi::SetClockSourceForTesting(kFakeSource);
    // The counter starts at 5 s, and the system time starts 1,700,000,000 s after 1970.
    FakeTime::counter = 5000 * kMs;
    FakeTime::system = spi::kFileTimeOf1970 + 1700000000ull * spi::kFileTimePerSecond;
    FakeTime::sleeps = 0;
    FakeTime::frozen = false;
    FakeTime::allocationFails = false;
  }
  void TearDown() override {
    spi::ResetProcessClockForTesting();
    spi::SetClockSourceForTesting(previous_);
  }

  EOS_DSC* Create() {
    EOS_DSC* eos = nullptr;
    MDS_FEEDBACK fb = StaleFeedback();
    EXPECT_EQ(Eos_Create(&eos, &fb), 0);
    EXPECT_EQ(fb.RCode, 0);
    return eos;
  }

  spi::ClockSource previous_{};
};

TEST_F(FakeClockTest, OneSecondAndTwoMicrosecondsAfter1970) {
  // Frozen time keeps all five calibration samples equal, so the base is exactly this system time
  // at the unchanged counter.
  FakeTime::frozen = true;
  FakeTime::system = spi::kFileTimeOf1970 + spi::kFileTimePerSecond + 20;
  EOS_DSC* eos = Create();
  // 20 units is 2 µs, so the value is 1 << 20 | 2 = 0x100002, stored most significant byte first.
  const Stamp want = {0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x02};
  EXPECT_EQ(0, std::memcmp(eos->CreateTime, want.data(), 8));

  // The clock stands still; the next timestamp is still a new one.
  MDS_FEEDBACK fb = StaleFeedback();
  // The reading is still 0x100002, which is not above last+1, so the clock hands out 0x100003.
  const Stamp next = {0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x03};
  EXPECT_EQ(Take(&fb), next);
  EXPECT_EQ(fb.RCode, 0);
  // StaleFeedback's message line must survive a successful call.
  EXPECT_STREQ(fb.MdsTxt, "earlier") << "the record is not cleared";
}

// A timestamp one microsecond after .999999 lies in the next second.
TEST_F(FakeClockTest, TheMicrosecondStepCarriesIntoTheSeconds) {
  FakeTime::frozen = true;
  // 9,999,990 units is 999,999 µs. Adding one more microsecond reaches 1,000,000, so the step
  // carries into second 6.
  FakeTime::system = spi::kFileTimeOf1970 + 5 * spi::kFileTimePerSecond + 9999990;
  EOS_DSC* eos = Create();
  Stamp created;
  std::memcpy(created.data(), eos->CreateTime, 8);
  EXPECT_EQ(Value(created), 5ull << 20 | 999999);
  MDS_FEEDBACK fb = StaleFeedback();
  EXPECT_EQ(Value(Take(&fb)), 6ull << 20);
  EXPECT_EQ(Value(Take(&fb)), 6ull << 20 | 1);
}

TEST_F(FakeClockTest, BlockIsBuiltOnceWithItsCalibration) {
  EOS_DSC* eos = Create();
  ASSERT_NE(eos, nullptr);
  EXPECT_EQ(eos->FMTID, EOS_DSC_FMTID);
  EXPECT_EQ(eos->Reserved, 0u);
  EXPECT_EQ(eos->BoMark, 0x1F);
  // This expectation holds only on a 64-bit host.
  EXPECT_EQ(eos->PtrBits, 64);
  EXPECT_EQ(eos->FmtVer, 1);
  EXPECT_EQ(eos->pClock, &eos->Clock);
  EXPECT_EQ(eos->ExtLength, 0u);
  EXPECT_EQ(eos->pExt, nullptr);
  EXPECT_EQ(eos->Clock.FMTID, EOS_CLOCK_FMTID);
  EXPECT_EQ(eos->Clock.Frequency, 1000000000u);
  EXPECT_EQ(FakeTime::sleeps, 5);
  // Unfrozen, the five sleeps add 25 ms to both sources. The base is the last sample, and all
  // samples carry forward to the same time.
  EXPECT_EQ(eos->Clock.BaseCounter, FakeTime::counter);
  EXPECT_EQ(eos->Clock.BaseTime, FakeTime::system);
  EXPECT_EQ(spi::ProcessClock(), eos);

  EXPECT_EQ(Create(), eos);
  EXPECT_EQ(FakeTime::sleeps, 5) << "a second create calibrates nothing";
}

TEST_F(FakeClockTest, NoBlockNoTimestamp) {
  FakeTime::allocationFails = true;
  // A sentinel pointer shows that a failed create leaves *eos alone.
  EOS_DSC* eos = reinterpret_cast<EOS_DSC*>(0x1234);
  MDS_FEEDBACK fb = StaleFeedback();
  EXPECT_EQ(Eos_Create(&eos, &fb), 800);
  EXPECT_STREQ(fb.MdsTxt, "MDS_RET_SYS_MALLOC(800)  CRT malloc (EOS_DSC)");
  EXPECT_EQ(eos, reinterpret_cast<EOS_DSC*>(0x1234));
  EXPECT_EQ(spi::ProcessClock(), nullptr);

  Stamp s;
  s.fill(0xAA);
  fb = StaleFeedback();
  EXPECT_EQ(Eos_GetTimestamp(s.data(), &fb), 10);
  EXPECT_EQ(fb.RCode, 10);
  EXPECT_STREQ(fb.MdsTxt, "MDS_RET_IVL_REF(10)  Required Handle missing");
  Stamp untouched;
  untouched.fill(0xAA);
  EXPECT_EQ(s, untouched);
  // A null record still gets the return code.
  EXPECT_EQ(Eos_GetTimestamp(s.data(), nullptr), 10);
}

// The system time is set back 5 s while the counter runs on for 101 s: the
// next reading recalibrates onto the earlier system time. Until time catches
// up, each timestamp is the one before plus a microsecond: row keys drawn
// meanwhile must not clash.
TEST_F(FakeClockTest, NeverBackwardsAndAlwaysNewAcrossASetBack) {
  EOS_DSC* eos = Create();
  MDS_FEEDBACK fb = StaleFeedback();
  std::vector<Stamp> stamps = {Take(&fb)};

  // Time has moved 50 s from the base, which is within kRecalibrateAfter (10^9 units, 100 s).
  FakeTime::Advance(50 * 1000);
  stamps.push_back(Take(&fb));
  EXPECT_EQ(FakeTime::sleeps, 5) << "50 s from the base: no recalibration";

  // The counter is now 101 s from the base, so this reading recalibrates. The system time has
  // moved only 96 s, 5 s behind the counter.
  FakeTime::counter += 51 * 1000 * kMs;
  FakeTime::system += 46 * 1000 * kMsFileTime;  // 5 s behind the counter
  const uint64_t oldBase = eos->Clock.BaseCounter;
  // The peak is read from the old base before recalibration. The recalibration then samples the
  // system time, which is 5 s behind, plus the 25 ms of sleeps.
  const Stamp peak = Take(&fb);
  stamps.push_back(peak);
  EXPECT_EQ(FakeTime::sleeps, 10) << "101 s from the base: recalibrated";
  EXPECT_EQ(eos->Clock.BaseCounter, oldBase + 101 * 1000 * kMs + 25 * kMs);

  stamps.push_back(Take(&fb));
  // The new base lies 4.975 s before the peak. After 4 s more it still lies 0.975 s behind, so
  // each call steps one microsecond.
  EXPECT_EQ(Value(stamps.back()), Value(peak) + 1) << "4.975 s behind: a microsecond on";
  FakeTime::Advance(4000);
  stamps.push_back(Take(&fb));
  EXPECT_EQ(Value(stamps.back()), Value(peak) + 2);
  FakeTime::Advance(2000);
  stamps.push_back(Take(&fb));
  // After 6 s the reading is 1.025 s past the peak. The seconds field has risen, adding at least 1
  // << 20 less a second of microseconds.
  EXPECT_GT(Value(stamps.back()), Value(peak) + 900000) << "caught up: time moves on";

  // Stamps are stored big-endian, so comparing them byte by byte follows time order.
  for (std::size_t i = 1; i < stamps.size(); ++i)
    EXPECT_LT(std::memcmp(stamps[i - 1].data(), stamps[i].data(), 8), 0) << i;
  EXPECT_EQ(fb.RCode, 0);
}

// Every 100 s without one, the clock calibrates afresh, not only the first
// time.
TEST_F(FakeClockTest, RecalibratesAgainAndAgain) {
  EOS_DSC* eos = Create();
  MDS_FEEDBACK fb = StaleFeedback();
  for (int round = 1; round <= 3; ++round) {
    FakeTime::Advance(101 * 1000);
    Take(&fb);
    EXPECT_EQ(FakeTime::sleeps, 5 + 5 * round) << round;
    // The recalibration's last counter sample becomes the base, and nothing moves the counter
    // after it.
    EXPECT_EQ(eos->Clock.BaseCounter, FakeTime::counter) << round;
    Take(&fb);
    // The next reading is 0 ticks from the new base, so it does not sleep.
    EXPECT_EQ(FakeTime::sleeps, 5 + 5 * round) << "just calibrated: " << round;
  }
}

// Calibration samples read from a script, at frequency 10^7 (1 tick = 1
// file-time unit). The fourth sample's system time was read 30 units late
// (the thread lost the processor between its two readings).
struct ScriptedSamples {
  static inline int sample;
  // The carried times to counter 500 are 9500, 9500, 9500, 9530 and 9500, so the late fourth
  // sample sets the base at 9530.
  static constexpr uint64_t counters[5] = {100, 200, 300, 400, 500};
  static constexpr uint64_t times[5] = {9100, 9200, 9300, 9430, 9500};
  static uint64_t Counter() { return counters[sample]; }
  static uint64_t System() { return times[sample++]; }
  static void Sleep(uint32_t) {}
};

TEST(ClockCalibration, BaseTimeIsTheLatestCarriedForward) {
  ScriptedSamples::sample = 0;
  // Calibrate uses only the counter, systemTime and sleepMs, so the frequency and allocate entries
  // stay null.
  const spi::ClockSource source = {ScriptedSamples::Counter, nullptr, ScriptedSamples::System,
                                   ScriptedSamples::Sleep, nullptr};
  const spi::Calibration c = spi::Calibrate(source, 10000000);
  EXPECT_EQ(ScriptedSamples::sample, 5);
  EXPECT_EQ(c.baseCounter, 500u);
  EXPECT_EQ(c.baseTime, 9530u);
}

TEST(ClockReading, CounterDifferencesInFileTime) {
  const uint64_t base = spi::kFileTimeOf1970 + 1000 * spi::kFileTimePerSecond;
  const EOS_CLOCK ns{EOS_CLOCK_FMTID, 1000000000, base, 1000000000000};
  const EOS_CLOCK odd{EOS_CLOCK_FMTID, 3, base, 300};
  const struct {
    const char* label;
    const EOS_CLOCK& clock;
    uint64_t counter;
    uint64_t want;
    bool recalibrate;
  } cases[] = {
      {"atBase", ns, 1000000000000, base, false},
      {"after", ns, 1000000000000 + 1500000000, base + 15000000, false},
      {"before", ns, 1000000000000 - 2000000000, base - 20000000, false},
      {"exactly100s", ns, 1000000000000 + 100000000000, base + 1000000000, false},
      {"past100s", ns, 1000000000000 + 100000000100, base + 1000000001, true},
      {"farBefore", ns, 1000000000000 - 101000000000, base - 1010000000, true},
      {"thirdsRoundDown", odd, 304, base + 10000000 + 3333333, false},
  };
  for (const auto& c : cases) {
    const spi::ClockReading r = spi::ReadClock(c.clock, c.counter);
    EXPECT_EQ(r.fileTime, c.want) << c.label;
    EXPECT_EQ(r.recalibrate, c.recalibrate) << c.label;
  }
}

TEST(ClockReading, TimestampValues) {
  const uint64_t t1970 = spi::kFileTimeOf1970;
  const struct {
    uint64_t fileTime;
    uint64_t want;
  } cases[] = {
      {t1970 + 10000000 + 20, (1ull << 20) | 2},
      {t1970 + 10000000 + 29, (1ull << 20) | 2},  // below a microsecond is cut
      {t1970 + 9999999, 999999},
      {t1970 + 1700000000ull * 10000000 + 1234560, (1700000000ull << 20) | 123456},
      {t1970, 0},
      {t1970 - 1, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(spi::TimestampValue(c.fileTime), c.want) << c.fileTime;
}

// The real source: timestamps from several threads, each thread's own
// sequence in order, all near the system's wall clock.
TEST(SystemClock, TimestampsFollowTheWallClock) {
  // The reset makes the block be built on the real source now, whatever an earlier test left
  // behind.
  spi::ResetProcessClockForTesting();
  EOS_DSC* eos = nullptr;
  MDS_FEEDBACK fb = StaleFeedback();
  ASSERT_EQ(Eos_Create(&eos, &fb), 0);
  const auto now = static_cast<uint64_t>(std::time(nullptr));
  Stamp created;
  std::memcpy(created.data(), eos->CreateTime, 8);
  EXPECT_NEAR(static_cast<double>(Seconds(created)), static_cast<double>(now), 2.0);

  constexpr int kThreads = 4;
  constexpr int kStamps = 2000;
  std::vector<std::thread> threads;
  std::vector<int> disorder(kThreads, 0);
  std::vector<std::vector<uint64_t>> taken(kThreads);
  // Each thread writes only its own disorder and taken slots. The threads are joined before those
  // slots are read, so no lock is needed.
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&disorder, &taken, t] {
      MDS_FEEDBACK own = StaleFeedback();
      Stamp last{};
      for (int i = 0; i < kStamps; ++i) {
        Stamp s{};
        Eos_GetTimestamp(s.data(), &own);
        // A stamp counts as disorder when it fails, is not strictly after its predecessor, or has
        // an out-of-range microsecond field.
        if (own.RCode != 0 || std::memcmp(last.data(), s.data(), 8) >= 0 || Micros(s) > 999999)
          ++disorder[t];
        last = s;
        taken[t].push_back(Value(s));
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(disorder[t], 0) << "thread " << t;
  std::set<uint64_t> distinct;
  for (const auto& values : taken) distinct.insert(values.begin(), values.end());
  // 4 × 2000 = 8000 distinct values means no two threads ever received the same timestamp.
  EXPECT_EQ(distinct.size(), std::size_t{kThreads * kStamps}) << "no timestamp handed out twice";
  EXPECT_LE(std::memcmp(created.data(), Take(&fb).data(), 8), 0);
  // The reset keeps this real-source block from reaching later tests.
  spi::ResetProcessClockForTesting();
}

}  // namespace
