/*
 * Tests MDS_Spi_Bind and Spi_Unbind through the exported entry and through the vector's own slots.
 * Bound ties a vector's life to a scope and expects its unbind to succeed. Parameterised cases pin
 * the answer code and message line for each requester id. Other tests check the header fields, the
 * exact slot layout, cleanup after a failing character set or allocation, the debug word and
 * heap-head teardown. Leaks are caught by LeakSanitizer, and the failing helpers act only while
 * they live.
 */
#include "spi/services_bind.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "spi/codec_slots.h"
#include "spi/crt_alloc_testing.h"
#include "spi/diag_switches.h"
#include "spi/feedback.h"
#include "spi/feedback_testing.h"
#include "spi/heap.h"
#include "spi/icu_charset.h"
#include "spi/icu_convert.h"
#include "spi/jni_services.h"
#include "spi/os_services.h"
#include "spi/process_clock.h"
#include "spi/row_table_kind.h"
#include "spi/services_bind_test_hooks.h"
#include "spi/sql_parser.h"
#include "spi/token_pool.h"

namespace {

using spi::testing::NewFeedback;

// A bound vector, unbound when the test ends.
struct Bound {
  // The bind's answer is kept in rc rather than asserted, so each test decides what to expect. On
  // failure dsc stays null and the destructor skips the unbind.
  explicit Bound(SPI_REQUESTER_ID requester = spi::kInstanceRequester) {
    MDS_FEEDBACK fb = NewFeedback();
    rc = MDS_Spi_Bind(&dsc, requester, nullptr, &fb, 0);
  }
  ~Bound() {
    if (dsc != nullptr) {
      MDS_FEEDBACK fb = NewFeedback();
      EXPECT_EQ(dsc->Slots.Spi_Unbind(dsc, &fb), MDS_RET_OK);
    }
  }
  MDS_SPI_DSC* dsc = nullptr;
  int32_t rc = -1;
};

struct RequesterCase {
  SPI_REQUESTER_ID requester;
  int32_t rc;
  const char* line;  // MdsTxt
};

class BindRequester : public testing::TestWithParam<RequesterCase> {};

// dsc starts as a nonnull dummy, so each refusal must visibly overwrite it with null.
TEST_P(BindRequester, AnswersWithCodeAndDetail) {
  const RequesterCase& c = GetParam();
  MDS_FEEDBACK fb = NewFeedback();
  MDS_SPI_DSC* dsc = reinterpret_cast<MDS_SPI_DSC*>(0x1);
  EXPECT_EQ(MDS_Spi_Bind(&dsc, c.requester, nullptr, &fb, 0), c.rc);
  EXPECT_EQ(fb.RCode, c.rc);
  EXPECT_STREQ(fb.MdsTxt, c.line);
  if (c.rc == MDS_RET_OK) {
    ASSERT_NE(dsc, nullptr);
    // ReqKind must be derived from the requester id by RequesterKind.
    EXPECT_EQ(dsc->ReqKind, spi::RequesterKind(c.requester));
    EXPECT_EQ(dsc->Slots.Spi_Unbind(dsc, &fb), MDS_RET_OK);
  } else {
    EXPECT_EQ(dsc, nullptr);
  }
}

// The cases cover a zero id, ids with a refused kind, a bad category, a bad type, a category type
// with no MdsVector, and accepted ids. The number printed in each line is what that check reports,
// e.g. 00001001 for id 0x10010100, not always the whole id.
INSTANTIATE_TEST_SUITE_P(
    Bind, BindRequester,
    testing::Values(
        RequesterCase{0, 10, "MDS_RET_IVL_REF(10)  Required Handle missing (00000000)"},
        RequesterCase{0x00010000, 10, "MDS_RET_IVL_REF(10)  Required Handle missing (00010000)"},
        RequesterCase{0x00010800, 10, "MDS_RET_IVL_REF(10)  Required Handle missing (00010800)"},
        RequesterCase{0x10010100, 201, "MDS_RET_ADMDSCATI(201)  Invalid DS Category (00001001)"},
        RequesterCase{0x00100100, 202,
                      "MDS_RET_ADMDSTYPEI(202)  Invalid DS Category Type (00000010)"},
        RequesterCase{0x010A0400, 207,
                      "MDS_RET_ADMDSTYPENI(207)  DS Type In Category not implemented "
                      "(No MdsVector 0000010A)"},
        RequesterCase{0x00010700, 0, ""},  // kinds 3, 6 and 7 have no binder but are accepted
        RequesterCase{0x00010100, 0, ""}, RequesterCase{0x00010200, 0, ""},
        RequesterCase{0x01030400, 0, ""}, RequesterCase{0x01060500, 0, ""}));

// A null record is refused before the vector pointer is written, so the dummy survives. A null
// vector pointer gets IVL_REF with detail ppDsc.
TEST(Bind, RefusesMissingRecordOrVectorPointer) {
  MDS_SPI_DSC* dsc = reinterpret_cast<MDS_SPI_DSC*>(0x1);
  EXPECT_EQ(MDS_Spi_Bind(&dsc, spi::kInstanceRequester, nullptr, nullptr, 0), MDS_RET_IVL_EHR);
  EXPECT_EQ(dsc, reinterpret_cast<MDS_SPI_DSC*>(0x1));

  MDS_FEEDBACK fb = NewFeedback();
  EXPECT_EQ(MDS_Spi_Bind(nullptr, spi::kInstanceRequester, nullptr, &fb, 0), MDS_RET_IVL_REF);
  EXPECT_STREQ(fb.MdsTxt, "MDS_RET_IVL_REF(10)  Required Handle missing (ppDsc)");
}

TEST(Bind, FillsHeaderAndEveryServiceSlot) {
  Bound b;
  ASSERT_EQ(b.rc, MDS_RET_OK);
  const MDS_SPI_DSC& d = *b.dsc;
  EXPECT_EQ(d.FMTID, MDS_SPI_DSC_FMTID);
  EXPECT_EQ(d.State, SPI_STATE_BOUND);
  EXPECT_EQ(d.BoMark, 0x1F);
  EXPECT_EQ(d.PtrBits, 64);
  EXPECT_EQ(d.FmtVer, 1);
  // The default requester, kInstanceRequester, is expected to yield kind 1.
  EXPECT_EQ(d.ReqKind, 1);
  EXPECT_NE(d.pMdsVector, nullptr);
  EXPECT_NE(d.pEosDsc, nullptr);
  EXPECT_GT(d.BindTime, 0);
  EXPECT_EQ(d.pJavaSec, nullptr);
  EXPECT_EQ(d.pDiagDsc, nullptr);
  EXPECT_EQ(d.TrcFlags, 0u);
  EXPECT_EQ(d.pTrcExit, nullptr);
  EXPECT_EQ(d.Flags & SPI_FLAG_EOS_QUERY2, 0u);
  EXPECT_NE(d.pCsOspd, nullptr);
  EXPECT_NE(d.pCsUtf8, nullptr);
  EXPECT_NE(d.pCsUtf16BE, nullptr);
  EXPECT_NE(d.pCsUtf16LE, nullptr);
  // An empty heap-object list: no first head, the tail pointing at pFirst, and the list's own id
  // word set.
  EXPECT_EQ(d.HobList.pFirst, nullptr);
  EXPECT_EQ(d.HobList.ppTail, &b.dsc->HobList.pFirst);
  EXPECT_EQ(d.HobList.FMTID, SPI_HOB_LIST_FMTID);

  // These 19 positions hold nullptr in kServiceSlots. 95 minus 19 gives the 76 filled slots
  // counted below.
  const int empty[] = {7, 8, 14, 15, 16, 19, 20, 21, 22, 23, 24, 70, 71, 78, 79, 88, 89, 90, 91};
  int filled = 0;
  // Positions run from 1 to 95, matching the numbers beside kServiceSlots.
  for (int pos = 1; pos <= 95; ++pos) {
    const bool isEmpty = std::find(std::begin(empty), std::end(empty), pos) != std::end(empty);
    EXPECT_EQ(spi::SlotAt(d.Slots, pos) == nullptr, isEmpty) << "slot " << pos;
    filled += spi::SlotAt(d.Slots, pos) != nullptr;
  }
  EXPECT_EQ(filled, 76);
}

// Slots of one type can trade places without the compiler noticing; each
// position must lead to its own service.
TEST(Bind, EachPositionLeadsToItsService) {
  const struct {
    int position;
    const void* service;
  } table[] = {
      {1, reinterpret_cast<const void*>(&Spi_Unbind)},
      {2, reinterpret_cast<const void*>(&Spi_Tok_Acquire)},
      {3, reinterpret_cast<const void*>(&Spi_Tok_Release)},
      {4, reinterpret_cast<const void*>(&Spi_Tok_Resolve)},
      {5, reinterpret_cast<const void*>(&Spi_Diag_Setup)},
      {6, reinterpret_cast<const void*>(&Spi_Diag_Break)},
      {9, reinterpret_cast<const void*>(&Spi_Hob_Create)},
      {10, reinterpret_cast<const void*>(&Spi_Hob_Destroy)},
      {11, reinterpret_cast<const void*>(&Spi_Hob_Alloc)},
      {12, reinterpret_cast<const void*>(&Spi_Hob_Free)},
      {13, reinterpret_cast<const void*>(&Spi_Hob_AllocSet)},
      {17, reinterpret_cast<const void*>(&Sps_Parse)},
      {18, reinterpret_cast<const void*>(&Spi_RrsTbl_Kind)},
      {25, reinterpret_cast<const void*>(&Spi_Jni_ExceptionCheck)},
      {26, reinterpret_cast<const void*>(&Spi_Jni_ExceptionClear)},
      {27, reinterpret_cast<const void*>(&Spi_Jni_ExceptionOccurred)},
      {28, reinterpret_cast<const void*>(&Spi_Jni_Throw)},
      {29, reinterpret_cast<const void*>(&Spi_Jni_ThrowObject)},
      {30, reinterpret_cast<const void*>(&Spi_Jni_EnsureLocalCapacity)},
      {31, reinterpret_cast<const void*>(&Spi_Jni_NewGlobalRef)},
      {32, reinterpret_cast<const void*>(&Spi_Jni_DeleteGlobalRef)},
      {33, reinterpret_cast<const void*>(&Spi_Jni_DeleteLocalRef)},
      {34, reinterpret_cast<const void*>(&Spi_Jni_GetStringBytes)},
      {35, reinterpret_cast<const void*>(&Spi_Jni_NewStringBytes)},
      {36, reinterpret_cast<const void*>(&Spi_Jni_GetStringUtf)},
      {37, reinterpret_cast<const void*>(&Spi_Jni_NewStringUtf)},
      {38, reinterpret_cast<const void*>(&Spi_Jni_GetStringChars)},
      {39, reinterpret_cast<const void*>(&Spi_Jni_NewStringChars)},
      {40, reinterpret_cast<const void*>(&Spi_Jni_GetStringBytesCs)},
      {41, reinterpret_cast<const void*>(&Spi_Jni_NewStringBytesCs)},
      {42, reinterpret_cast<const void*>(&Spi_Jni_GetBooleanField)},
      {43, reinterpret_cast<const void*>(&Spi_Jni_SetBooleanField)},
      {44, reinterpret_cast<const void*>(&Spi_Jni_GetByteField)},
      {45, reinterpret_cast<const void*>(&Spi_Jni_SetByteField)},
      {46, reinterpret_cast<const void*>(&Spi_Jni_GetCharField)},
      {47, reinterpret_cast<const void*>(&Spi_Jni_SetCharField)},
      {48, reinterpret_cast<const void*>(&Spi_Jni_GetShortField)},
      {49, reinterpret_cast<const void*>(&Spi_Jni_SetShortField)},
      {50, reinterpret_cast<const void*>(&Spi_Jni_GetIntField)},
      {51, reinterpret_cast<const void*>(&Spi_Jni_SetIntField)},
      {52, reinterpret_cast<const void*>(&Spi_Jni_GetLongField)},
      {53, reinterpret_cast<const void*>(&Spi_Jni_SetLongField)},
      {54, reinterpret_cast<const void*>(&Spi_Jni_GetFloatField)},
      {55, reinterpret_cast<const void*>(&Spi_Jni_SetFloatField)},
      {56, reinterpret_cast<const void*>(&Spi_Jni_GetDoubleField)},
      {57, reinterpret_cast<const void*>(&Spi_Jni_SetDoubleField)},
      {58, reinterpret_cast<const void*>(&Spi_Jni_GetObjectField)},
      {59, reinterpret_cast<const void*>(&Spi_Jni_SetObjectField)},
      {60, reinterpret_cast<const void*>(&Spi_Jni_GetArrayLength)},
      {61, reinterpret_cast<const void*>(&Spi_Jni_GetShortArrayRegion)},
      {62, reinterpret_cast<const void*>(&Spi_Jni_SetShortArrayRegion)},
      {63, reinterpret_cast<const void*>(&Spi_Jni_GetIntArrayRegion)},
      {64, reinterpret_cast<const void*>(&Spi_Jni_SetIntArrayRegion)},
      {65, reinterpret_cast<const void*>(&Spi_Jni_GetByteArray)},
      {66, reinterpret_cast<const void*>(&Spi_Jni_NewByteArray)},
      {67, reinterpret_cast<const void*>(&Spi_Jni_GetObjectArrayElement)},
      {68, reinterpret_cast<const void*>(&Spi_Jni_SetObjectArrayElement)},
      {69, reinterpret_cast<const void*>(&Spi_Jni_GetStringUtfLength)},
      {72, reinterpret_cast<const void*>(&Spi_Crc32)},
      {73, reinterpret_cast<const void*>(&Spi_Sha256)},
      {74, reinterpret_cast<const void*>(&Spi_HexEncode)},
      {75, reinterpret_cast<const void*>(&Spi_HexDecode)},
      {76, reinterpret_cast<const void*>(&Spi_B64Encode)},
      {77, reinterpret_cast<const void*>(&Spi_B64Decode)},
      {80, reinterpret_cast<const void*>(&Spi_Icu_OpenCharset)},
      {81, reinterpret_cast<const void*>(&Spi_Icu_OpenConverter)},
      {82, reinterpret_cast<const void*>(&Spi_Icu_CloseConverter)},
      {83, reinterpret_cast<const void*>(&Spi_Icu_MbdsToUt16)},
      {84, reinterpret_cast<const void*>(&Spi_Icu_Ut16ToMbds)},
      {85, reinterpret_cast<const void*>(&Spi_Icu_MbdsToMbds)},
      {86, reinterpret_cast<const void*>(&Spi_Icu_MbdsToUt08)},
      {87, reinterpret_cast<const void*>(&Spi_Icu_Ut08ToMbds)},
      {92, reinterpret_cast<const void*>(&Eos_Query1)},
      {93, reinterpret_cast<const void*>(&Eos_Query2)},
      {94, reinterpret_cast<const void*>(&Eos_GetTimestamp)},
      {95, reinterpret_cast<const void*>(&Eos_GetCwd)},
  };
  // 76 rows match the filled count above, so every filled slot is checked against its own service.
  static_assert(std::size(table) == 76);
  Bound b;
  ASSERT_EQ(b.rc, MDS_RET_OK);
  for (const auto& row : table) {
    EXPECT_EQ(spi::SlotAt(b.dsc->Slots, row.position), row.service) << "slot " << row.position;
  }
}

// A character set that fails to open ends the bind: the vector is freed
// (LeakSanitizer holds the test to it) and the record keeps the failure.
TEST(Bind, FailedCharsetEndsTheBind) {
  // Fails the first and the last standard set: one case with nothing opened yet and one with three
  // sets already open.
  for (const char* name : {"$OSPD$", "UTF-16LE"}) {
    // While it lives, this makes the standard-set opening fail for name and answer a fixed line,
    // kLine.
    spitest::FailingStandardCharset failing(name);
    MDS_FEEDBACK fb = NewFeedback();
    MDS_SPI_DSC* dsc = reinterpret_cast<MDS_SPI_DSC*>(0x1);
    EXPECT_EQ(MDS_Spi_Bind(&dsc, spi::kInstanceRequester, nullptr, &fb, 0),
              MDS_RET_SPIICUCSNAME)
        << name;
    EXPECT_EQ(dsc, nullptr) << name;
    EXPECT_EQ(fb.RCode, MDS_RET_SPIICUCSNAME) << name;
    EXPECT_STREQ(fb.MdsTxt, spitest::FailingStandardCharset::kLine) << name;
  }
}

// Two binds get distinct blocks but the same clock block and the same UTF-8 set, since both are
// process-wide.
TEST(Bind, VectorsAreIndependentAndShareTheClock) {
  Bound a, b;
  ASSERT_EQ(a.rc, MDS_RET_OK);
  ASSERT_EQ(b.rc, MDS_RET_OK);
  EXPECT_NE(a.dsc, b.dsc);
  EXPECT_EQ(a.dsc->pEosDsc, b.dsc->pEosDsc);
  EXPECT_EQ(a.dsc->pCsUtf8, b.dsc->pCsUtf8);  // one process-wide character-set table
}

TEST(Bind, NoMemoryForTheVector) {
  Bound first;  // the process's clock block exists: the vector is the first allocation
  ASSERT_EQ(first.rc, MDS_RET_OK);
  MDS_FEEDBACK fb = NewFeedback();
  MDS_SPI_DSC* dsc = reinterpret_cast<MDS_SPI_DSC*>(0x1);
  {
    // The C heap fails only inside this block, so the checks after it run with normal allocation.
    spi::testing::FailingCHeap failing(1);
    EXPECT_EQ(MDS_Spi_Bind(&dsc, spi::kInstanceRequester, nullptr, &fb, 0), MDS_RET_SYS_MALLOC);
  }
  EXPECT_EQ(dsc, nullptr);
  EXPECT_STREQ(fb.MdsTxt, "MDS_RET_SYS_MALLOC(800)  CRT malloc (SPI_DSC)");
}

TEST(Bind, DebugWordBreaksOnlyWithEveryMaskBitSet) {
  // A debugger check answering false keeps a break from stopping the test. The text "debug break"
  // on stderr shows whether one was tried, and the old check is restored at the end.
  const spi::DebuggerCheckFn saved = spi::SetDebuggerCheckForTesting([] { return false; });
  const struct {
    uint32_t word;
    bool breaks;
  } cases[] = {{0xDBDBDBDB, true}, {0xFFFFFFFF, true}, {0xDBDBDBDA, false}, {0, false}};
  for (const auto& c : cases) {
    testing::internal::CaptureStderr();
    MDS_FEEDBACK fb = NewFeedback();
    MDS_SPI_DSC* dsc = nullptr;
    ASSERT_EQ(MDS_Spi_Bind(&dsc, spi::kInstanceRequester, nullptr, &fb, c.word), MDS_RET_OK);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.find("debug break") != std::string::npos, c.breaks) << std::hex << c.word;
    // Each case's vector is unbound here, since no Bound owns it.
    dsc->Slots.Spi_Unbind(dsc, &fb);
  }
  spi::SetDebuggerCheckForTesting(saved);
}

TEST(Unbind, DestroysTheVectorsHeapHeads) {
  MDS_FEEDBACK fb = NewFeedback();
  MDS_SPI_DSC* dsc = nullptr;
  // Binds as the store bridge requester, then makes three heads, each with one 100-byte element,
  // and relies on the unbind to release all of them.
  ASSERT_EQ(MDS_Spi_Bind(&dsc, spi::kStoreBridgeRequester, nullptr, &fb, 0), MDS_RET_OK);
  SPI_HOB_HEAD* heads[3] = {};
  for (SPI_HOB_HEAD*& head : heads) {
    ASSERT_EQ(dsc->Slots.Spi_Hob_Create(dsc, 4, &head, &fb), MDS_RET_OK);
    void* element = nullptr;
    ASSERT_EQ(dsc->Slots.Spi_Hob_Alloc(dsc, head, 100, &element, &fb), MDS_RET_OK);
  }
  // Created counts heads made on this vector; three creates give 3.
  EXPECT_EQ(dsc->HobList.Created, 3);
  // LeakSanitizer fails the test if any head, area or element is left.
  EXPECT_EQ(dsc->Slots.Spi_Unbind(dsc, &fb), MDS_RET_OK);
}

TEST(Unbind, RefusesMissingRecordAndEndedVector) {
  MDS_SPI_DSC ended{};  // its id word is 0, as after an unbind
  MDS_FEEDBACK fb = NewFeedback();
  std::strcpy(fb.MdsWrn, "stale");
  EXPECT_EQ(Spi_Unbind(&ended, &fb), MDS_RET_IVL_HDL);
  EXPECT_STREQ(fb.MdsTxt, "MDS_RET_IVL_HDL(12)  Required Handle bad FMTID");
  // A null vector fails the same id-word check as the ended one.
  EXPECT_EQ(Spi_Unbind(nullptr, &fb), MDS_RET_IVL_HDL);

  Bound b;
  // With a null record the unbind answers IVL_EHR, and Bound's destructor still unbinds the vector
  // afterwards.
  EXPECT_EQ(Spi_Unbind(b.dsc, nullptr), MDS_RET_IVL_EHR);
  EXPECT_EQ(b.dsc->State, SPI_STATE_BOUND);  // refused before anything changed
}

// The codec slots accept a null vector pointer. Each call is checked against a known output, such
// as "Man" encoding to "TWFu" and decoding back to 3 bytes.
TEST(CodecSlots, WorkWithoutAVector) {
  const char data[] = "123456789";
  uint32_t crc = 0;
  // Spi_Crc32 both stores the checksum through crc and returns it, so the two must agree.
  EXPECT_EQ(Spi_Crc32(nullptr, 9, &crc, data), crc);
  EXPECT_EQ(crc, 0x2DFD2D88u);

  uint8_t digest[32];
  Spi_Sha256(nullptr, 3, digest, "abc");
  EXPECT_EQ(digest[0], 0xBA);
  EXPECT_EQ(digest[31], 0xAD);

  char text[16];
  uint8_t bytes[16];
  // Two bytes encode to 4 hex characters, and decoding those 4 gives back 2 bytes with 0xAB in the
  // second.
  ASSERT_EQ(Spi_HexEncode(nullptr, "\x01\xAB", 2, text, sizeof text, 0), 4);
  EXPECT_EQ(Spi_HexDecode(nullptr, text, 4, bytes, sizeof bytes), 2);
  EXPECT_EQ(bytes[1], 0xAB);
  ASSERT_EQ(Spi_B64Encode(nullptr, "Man", 3, text, sizeof text, 0), 4);
  EXPECT_EQ(std::string(text, 4), "TWFu");
  EXPECT_EQ(Spi_B64Decode(nullptr, "TWFu", 4, bytes, sizeof bytes), 3);
  EXPECT_EQ(bytes[0], 'M');
}

}  // namespace
