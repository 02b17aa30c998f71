// The process clock: one clock block per process that turns a monotonic
// counter into wall-clock time with microsecond resolution, and the 8-byte
// timestamps drawn from it.
//
// A timestamp is (seconds since 1970 << 20) | microseconds, stored most
// significant byte first, so that comparing two timestamps byte by byte
// orders them by time. Row keys are drawn from it: within a process every
// timestamp handed out is later than the one before, also when the clock
// recalibrates or the system time is set back: it is the clock's reading,
// or the last timestamp plus one microsecond when that is later.
//
// Callers: MDS_Spi_Bind creates the block (Eos_Create) on the first bind of
// the process; the vector's slot 94 and the managed store's insert take
// timestamps. The block lives until the process ends.
//
// Lock: one process-wide mutex guards the block pointer, the calibration
// fields of its clock and the last timestamp handed out; every function here
// may be called from any thread. A recalibration sleeps without the lock.
#pragma once

#include <cstddef>
#include <cstdint>

#include "spi/block_ids.h"
#include "spi/mds_feedback.h"

extern "C" {

typedef struct EOS_CLOCK {
  uint32_t FMTID;        // 0x08020020
  uint64_t Frequency;    // counter ticks per second
  uint64_t BaseTime;     // system time at BaseCounter: 100 ns units since 1601-01-01
  uint64_t BaseCounter;  // the counter reading BaseTime belongs to
} EOS_CLOCK;

typedef struct EOS_DSC {
  uint32_t FMTID;         // 0x08010028
  uint32_t Reserved;      // 0
  uint8_t BoMark;         // 0x1F: little-endian host
  uint8_t PtrBits;        // pointer width in bits
  uint8_t FmtVer;         // format version 1
  uint8_t CreateTime[8];  // the first timestamp taken
  EOS_CLOCK* pClock;      // &Clock
  uint32_t ExtLength;     // platform extension behind the block: none here, 0
  void* pExt;             // null
  EOS_CLOCK Clock;
} EOS_DSC;

// Returns the process's clock block in *eos, creating and calibrating it
// (25 ms) on the first call. 800 ("EOS_DSC") when it cannot be allocated;
// *eos is then left alone. The code also goes into RCode unless fb is null.
int32_t Eos_Create(EOS_DSC** eos, MDS_FEEDBACK* fb);

// Stores the current timestamp into the 8 bytes at `timestamp`. 10 before
// any Eos_Create (the bytes are left alone). The record is neither checked
// nor cleared: the code goes into RCode, with the message lines when it is
// not 0; a null fb receives nothing.
int32_t Eos_GetTimestamp(uint8_t* timestamp, MDS_FEEDBACK* fb);

}  // extern "C"

namespace spi {

// File time of 1970-01-01 00:00 UTC, and file-time units per second.
constexpr uint64_t kFileTimeOf1970 = 116444736000000000ull;
constexpr uint64_t kFileTimePerSecond = 10000000ull;
// A reading this far (100 s) from the base counter triggers a recalibration.
constexpr uint64_t kRecalibrateAfter = 1000000000ull;
// A timestamp value holds the seconds above its low 20 bits of microseconds.
constexpr unsigned kTimestampSecondsShift = 20;

// The time source behind the clock. Tests replace it to drive the clock.
struct ClockSource {
  uint64_t (*counter)();     // monotonic counter reading
  uint64_t (*frequency)();   // counter ticks per second
  uint64_t (*systemTime)();  // wall-clock time as a file time
  void (*sleepMs)(uint32_t milliseconds);
  void* (*allocate)(std::size_t bytes);  // the C heap for the clock block
};

// The process's clock block, or null before the first Eos_Create.
EOS_DSC* ProcessClock();

// Wall-clock time at `counter`: the base time carried forward (or back, for
// a reading before the base counter) by the counter difference.
struct ClockReading {
  uint64_t fileTime;
  bool recalibrate;  // the reading lies more than kRecalibrateAfter from the base
};
ClockReading ReadClock(const EOS_CLOCK& clock, uint64_t counter);

// Five samples 5 ms apart: the base counter is the last counter reading and
// the base time the latest of the samples' system times carried forward to
// it, so that a sample delayed between its two readings cannot pull the
// base back.
struct Calibration {
  uint64_t baseTime;
  uint64_t baseCounter;
};
Calibration Calibrate(const ClockSource& source, uint64_t frequency);

// (seconds since 1970 << 20) | microseconds of a file time; 0 before 1970.
uint64_t TimestampValue(uint64_t fileTime);

// For tests: installs `source` and returns the one it replaces; the next
// reading of the clock uses it.
ClockSource SetClockSourceForTesting(const ClockSource& source);
// For tests: frees the clock block and forgets the last timestamp, so that
// the next Eos_Create starts afresh. No other thread may use the clock.
void ResetProcessClockForTesting();

}  // namespace spi

static_assert(offsetof(EOS_DSC, BoMark) == 8 && offsetof(EOS_DSC, FmtVer) == 10,
              "the marker bytes follow the id word and one reserved word");
