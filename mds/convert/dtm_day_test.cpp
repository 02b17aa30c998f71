// Day numbers against a calendar computed outside the code under test
// (testdata/make_day_vectors.py: Python's datetime), through the arithmetic,
// its exports and every day-number format; ticks at the ends of a second and
// of a day.
#include "mds/convert/dtm_day.h"

#include <gtest/gtest.h>

#include "mds/convert/dtm_testing.h"

namespace {

using namespace mds::convert;
using namespace mds::convert::testing;
using spi::testing::NewFeedback;

struct DayVector {
  int year;
  int month;
  int day;
  int32_t n;  // Sybase form
};

#include "mds/convert/testdata/day_vectors.inc"

MDS_HOST_TIMESTAMP DateImage(const DayVector& v) {
  MDS_HOST_TIMESTAMP image{};
  image.year = static_cast<int16_t>(v.year);
  image.month = static_cast<uint8_t>(v.month);
  image.day = static_cast<uint8_t>(v.day);
  return image;
}

TEST(DayNumbers, VectorsCoverTheRangeEnds) {
  EXPECT_EQ(kDayVectors[0].n, kFirstDay);
  EXPECT_EQ(std::end(kDayVectors)[-1].n, kLastDay);
}

TEST(DayNumbers, ArithmeticMatchesTheCalendar) {
  for (const DayVector& v : kDayVectors) {
    const CivilDate d = DateOfDay(v.n);
    if (DayOfDate(v.year, v.month, v.day) != v.n || d.year != v.year || d.month != v.month ||
        d.day != v.day) {
      ADD_FAILURE() << v.year << "-" << v.month << "-" << v.day << " is day " << v.n << ", got "
                    << DayOfDate(v.year, v.month, v.day) << " and " << d.year << "-" << d.month
                    << "-" << d.day;
    }
  }
}

// Both forms through the exports; the date export writes the date only.
TEST(DayNumbers, ExportsInTheSybaseAndMorvaneForms) {
  CvtInstance inst;
  MDS_FEEDBACK fb = NewFeedback();
  for (const DayVector& v : kDayVectors) {
    const MDS_HOST_TIMESTAMP want = DateImage(v);
    int32_t sybase = 0, morvane = 0;
    EXPECT_EQ(Mds_DateToDay(inst.hdl(), &want, &sybase, &fb, 0), 0);
    EXPECT_EQ(Mds_DateToDay(inst.hdl(), &want, &morvane, &fb, MDS_DTM_MORVANE), 0);
    MDS_HOST_TIMESTAMP fromSybase, fromMorvane;
    std::memset(&fromSybase, 0xEE, sizeof fromSybase);
    std::memset(&fromMorvane, 0xEE, sizeof fromMorvane);
    EXPECT_EQ(Mds_DayToDate(inst.hdl(), v.n, &fromSybase, &fb, 0), 0);
    EXPECT_EQ(Mds_DayToDate(inst.hdl(), v.n + 1, &fromMorvane, &fb, MDS_DTM_MORVANE), 0);
    MDS_HOST_TIMESTAMP expect;
    std::memset(&expect, 0xEE, sizeof expect);
    expect.year = want.year;
    expect.month = want.month;
    expect.day = want.day;
    if (sybase != v.n || morvane != v.n + 1 ||
        std::memcmp(&fromSybase, &expect, sizeof expect) != 0 ||
        std::memcmp(&fromMorvane, &expect, sizeof expect) != 0) {
      ADD_FAILURE() << v.year << "-" << v.month << "-" << v.day << ": " << sybase << " " << morvane;
    }
  }
  EXPECT_EQ(fb.RCode, 0);
}

// Every vector written into and read back from each day-number format; the
// small date-times take the days 0 to 65535 only.
TEST(DayNumbers, DayFormatsHoldEveryDateOfTheRange) {
  struct Format {
    uint8_t adt;
    uint8_t host;
    uint16_t len;
    int32_t offset;  // stored day number less the Sybase one
  };
  const Format formats[] = {{60, 222, 8, 0}, {61, 222, 4, 0}, {62, 222, 8, 0},
                            {63, 222, 4, 0}, {64, 223, 4, 1}, {69, 223, 4, 0}};
  CvtInstance inst;
  MDS_FEEDBACK fb = NewFeedback();
  for (const Format& f : formats) {
    SCOPED_TRACE(static_cast<int>(f.adt));
    Column c(MDS_CAT_DATETIME, f.adt, f.len);
    int failures = 0;
    for (const DayVector& v : kDayVectors) {
      const bool small = f.adt == 61 || f.adt == 63;
      Bytes image = Timestamp(static_cast<int16_t>(v.year), static_cast<uint8_t>(v.month),
                              static_cast<uint8_t>(v.day));
      const int32_t rc = FromHost(inst, f.host, image.data(), c, &fb);
      if (small && (v.n < 0 || v.n > 0xFFFF)) {
        failures += rc != MDS_RET_IMGCVTOFLOW;
        continue;
      }
      const int32_t stored = small ? spi::GetLE16(c.buffer.data())
                                   : static_cast<int32_t>(spi::GetLE32(c.buffer.data()));
      Bytes back(sizeof(MDS_HOST_TIMESTAMP));
      const int32_t rcBack = ToHost(inst, c, f.host, back.data(), &fb);
      if (rc != 0 || stored != v.n + f.offset || rcBack != 0 || back != image) {
        if (++failures < 5) {
          ADD_FAILURE() << v.year << "-" << v.month << "-" << v.day << ": rc " << rc << " stored "
                        << stored << " read back rc " << rcBack;
        }
      }
    }
    EXPECT_EQ(failures, 0);
  }
}

// Ticks are 1/300 s; the fraction of a tick is truncated to the nanosecond.
TEST(Ticks, ReadAndWrittenAtTheEnds) {
  struct Case {
    int32_t ticks;
    uint8_t hour, minute, second;
    int32_t nanos;
  };
  const Case cases[] = {
      {0, 0, 0, 0, 0},
      {1, 0, 0, 0, 3333333},
      {299, 0, 0, 0, 996666666},
      {300, 0, 0, 1, 0},
      {18000, 0, 1, 0, 0},
      {1080000, 1, 0, 0, 0},
      {13504650, 12, 30, 15, 500000000},
      {25919700, 23, 59, 59, 0},
      {25919999, 23, 59, 59, 996666666},  // the last tick of a day
  };
  CvtInstance inst;
  MDS_FEEDBACK fb = NewFeedback();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ticks);
    MDS_HOST_TIMESTAMP image;
    std::memset(&image, 0xEE, sizeof image);
    EXPECT_EQ(Mds_TicksToTime(inst.hdl(), c.ticks, &image, &fb, MDS_DTM_FRACTION), 0);
    EXPECT_EQ(image.hour, c.hour);
    EXPECT_EQ(image.minute, c.minute);
    EXPECT_EQ(image.second, c.second);
    EXPECT_EQ(ImageFraction(image), c.nanos);
    EXPECT_EQ(image.year, static_cast<int16_t>(0xEEEE));  // the date stays
    int32_t ticks = -1;
    EXPECT_EQ(Mds_TimeToTicks(inst.hdl(), &image, &ticks, &fb, MDS_DTM_FRACTION), 0);
    EXPECT_EQ(ticks, c.ticks);
    // Without the flag the fraction is neither written nor counted.
    EXPECT_EQ(Mds_TimeToTicks(inst.hdl(), &image, &ticks, &fb, 0), 0);
    EXPECT_EQ(ticks, c.ticks - c.ticks % 300);
    SetImageFraction(&image, 12345);
    EXPECT_EQ(Mds_TicksToTime(inst.hdl(), c.ticks, &image, &fb, 0), 0);
    EXPECT_EQ(ImageFraction(image), 12345);
  }
}

// A fraction written from nanoseconds: whole ticks, never the next second.
TEST(Ticks, FractionsWrittenFromNanoseconds) {
  struct Case {
    int32_t nanos;
    int32_t ticks;
  };
  const Case cases[] = {
      {0, 0},           {3333332, 0},     {3333333, 1},     {500000000, 150},
      {996666665, 298}, {996666666, 299}, {999999999, 299},
  };
  CvtInstance inst;
  MDS_FEEDBACK fb = NewFeedback();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.nanos);
    MDS_HOST_TIMESTAMP image{};
    image.hour = 12;
    image.minute = 30;
    image.second = 15;
    SetImageFraction(&image, c.nanos);
    int32_t ticks = -1;
    Mds_TimeToTicks(inst.hdl(), &image, &ticks, &fb, MDS_DTM_FRACTION);
    EXPECT_EQ(ticks, 13504500 + c.ticks);
  }
}

// Every tick of a second read and written back is the same tick: the
// reader's truncated nanoseconds are at most 2/3 ns short of it.
TEST(Ticks, EveryTickOfASecondWritesBackUnchanged) {
  CvtInstance inst;
  MDS_FEEDBACK fb = NewFeedback();
  for (int32_t t = 25919700; t <= 25919999; ++t) {
    MDS_HOST_TIMESTAMP image{};
    Mds_TicksToTime(inst.hdl(), t, &image, &fb, MDS_DTM_FRACTION);
    int32_t back = -1;
    Mds_TimeToTicks(inst.hdl(), &image, &back, &fb, MDS_DTM_FRACTION);
    ASSERT_EQ(back, t);
  }
}

}  // namespace
