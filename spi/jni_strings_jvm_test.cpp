/*
 * Exercises the string services against a bound section with a live VM. A parameterized table
 * drives the three byte readers through fitting, one-over, empty, negative-capacity and encoding
 * cases; the fixed tests cover the UTF-16 reader, reading from a Holder's fields, the 16-bit
 * length limit of the modified UTF-8 reader, the makers' outputs and refusals, and a damaged
 * String entry. Reader buffers are prefilled with '#' so any byte written past the expected ones,
 * or on a failure, shows in a comparison. The two leak tests repeat each call a hundred times,
 * which the JNI checks turn into a reported failure if a local reference escapes.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "spi/jni_bound_test.h"
#include "spi/jni_services.h"
#include "spi/return_codes.h"

namespace {

using spitest::BoundTest;
using spitest::kHolder;

class StringsTest : public BoundTest {};

// Which byte reader a table row calls; the UTF-16 reader is tested on its own because its buffer
// holds jchar.
enum class Reader { kDefaultCharset, kUtf, kNamedCharset };

struct ReadCase {
  const char* label;
  Reader reader;
  // UTF-16 text, so surrogate pairs and an embedded NUL can be written exactly.
  std::u16string text;
  const char* charset;  // kNamedCharset only
  // Passed unchanged and may be negative; rc is the expected answer, 0 for success.
  int32_t capacity;
  int32_t rc;
  std::string bytes;      // what lands in the buffer on success
  const char* exception;  // prefix of the pending exception, "" for none
};

// Makes gtest name a row by its label instead of dumping its bytes.
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.label; }

class StringReadTest : public BoundTest, public testing::WithParamInterface<ReadCase> {};

// The buffer holds exactly the expected bytes, a NUL after them from the
// terminating readers, and is untouched after a failure.
TEST_P(StringReadTest, FillsTheBuffer) {
  const ReadCase& c = GetParam();
  char buffer[32];
  // The '#' fill shows any byte a failing reader writes and, for the named reader, that
  // buffer[length] is never written.
  std::memset(buffer, '#', sizeof buffer);
  // -1 cannot come from a reader, so one that never wrote the length would be caught.
  int32_t length = -1;
  jstring str = JChars(c.text);
  int32_t rc = -1;
  switch (c.reader) {
    case Reader::kDefaultCharset:
      rc = Spi_Jni_GetStringBytes(dsc(), str, nullptr, buffer, 0, 0, &length, c.capacity);
      break;
    case Reader::kUtf: {
      int16_t utfLength = -1;
      rc = Spi_Jni_GetStringUtf(dsc(), str, nullptr, buffer, 0, 0, &utfLength, c.capacity);
      length = utfLength;
      break;
    }
    case Reader::kNamedCharset:
      rc = Spi_Jni_GetStringBytesCs(dsc(), str, JString(c.charset), nullptr, buffer, 0, 0,
                                    &length, c.capacity);
      break;
  }
  EXPECT_EQ(rc, c.rc);
  const std::string thrown = TakeException();
  if (c.exception[0] == '\0') {
    EXPECT_EQ(thrown, "");
  } else {
    // rfind from position 0 can only match at the start, so this is a prefix test; a message may
    // follow the class name.
    EXPECT_EQ(thrown.rfind(c.exception, 0), 0u) << thrown;
  }
  if (rc != MDS_RET_OK) {
    // Every failing row gets past the entry checks or fails in EnterReader after the zeroing, so
    // the length is 0 in each.
    EXPECT_EQ(length, 0);
    EXPECT_EQ(std::string(buffer, sizeof buffer), std::string(sizeof buffer, '#'));
    return;
  }
  ASSERT_EQ(length, static_cast<int32_t>(c.bytes.size()));
  EXPECT_EQ(std::string(buffer, length), c.bytes);
  EXPECT_EQ(buffer[length], c.reader == Reader::kNamedCharset ? '#' : '\0');
}

const std::u16string kTen = u"abcdefghij";
const std::u16string kGrin = u"\U0001F600";  // a surrogate pair in UTF-16

// Rows worth noting: bytesDefaultIsUtf8 needs the JVM's default charset to be UTF-8 and expects 1
// + 2 + 4 = 7 bytes for h, é and the pair, exactly its capacity; the pair is 3 + 3 bytes in
// modified UTF-8, so capacity 5 fails; utfNul shows U+0000 written as two bytes rather than a zero
// byte; namedUtf16BE is three units at 2 bytes each; namedUnknown answers 81 with the encoding
// exception pending.
INSTANTIATE_TEST_SUITE_P(
    Readers, StringReadTest,
    testing::Values(
        ReadCase{"bytesFit", Reader::kDefaultCharset, kTen, "", 10, 0, "abcdefghij", ""},
        ReadCase{"bytesOneOver", Reader::kDefaultCharset, kTen, "", 9, 82, "", ""},
        ReadCase{"bytesEmpty", Reader::kDefaultCharset, u"", "", 0, 0, "", ""},
        ReadCase{"bytesDefaultIsUtf8", Reader::kDefaultCharset, u"h\u00e9" + kGrin, "", 7, 0,
                 "h\xC3\xA9\xF0\x9F\x98\x80", ""},
        ReadCase{"bytesNegativeCapacity", Reader::kDefaultCharset, u"", "", -1, 82, "", ""},
        ReadCase{"utfEmpty", Reader::kUtf, u"", "", 0, 0, "", ""},
        ReadCase{"utfSurrogatePair", Reader::kUtf, kGrin, "", 6, 0,
                 "\xED\xA0\xBD\xED\xB8\x80", ""},
        ReadCase{"utfSurrogatePairOneOver", Reader::kUtf, kGrin, "", 5, 82, "", ""},
        ReadCase{"utfNul", Reader::kUtf, std::u16string(1, u'\0'), "", 2, 0, "\xC0\x80", ""},
        ReadCase{"namedLatin1", Reader::kNamedCharset, u"h\u00e9", "ISO-8859-1", 2, 0, "h\xE9",
                 ""},
        ReadCase{"namedUtf16BE", Reader::kNamedCharset, u"A" + kGrin, "UTF-16BE", 6, 0,
                 std::string("\0A\xD8\x3D\xDE\x00", 6), ""},
        ReadCase{"namedOneOver", Reader::kNamedCharset, u"h\u00e9", "ISO-8859-1", 1, 82, "",
                 ""},
        ReadCase{"namedUnknown", Reader::kNamedCharset, u"x", "NO-SUCH-CHARSET", 8, 81, "",
                 "java.io.UnsupportedEncodingException"}),
    [](const testing::TestParamInfo<ReadCase>& info) { return info.param.label; });

TEST_F(StringsTest, Utf16UnitsWithoutTerminator) {
  jchar units[8];
  // A fill no String here contains, so units[5] shows that this reader writes no terminator.
  std::fill(std::begin(units), std::end(units), jchar{0x2323});
  int32_t count = -1;
  EXPECT_EQ(Spi_Jni_GetStringChars(dsc(), JString("hello"), nullptr, units, 0, 0, &count, 5), 0);
  EXPECT_EQ(count, 5);
  EXPECT_EQ(std::u16string(units, units + 5), u"hello");
  EXPECT_EQ(units[5], 0x2323);

  // The pair is two UTF-16 units: capacity 2 fits it and capacity 1 answers 82 with count 0.
  EXPECT_EQ(Spi_Jni_GetStringChars(dsc(), JChars(kGrin), nullptr, units, 0, 0, &count, 2), 0);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(std::u16string(units, units + 2), kGrin);
  EXPECT_EQ(Spi_Jni_GetStringChars(dsc(), JChars(kGrin), nullptr, units, 0, 0, &count, 1), 82);
  EXPECT_EQ(count, 0);
  // An empty String needs no room, so capacity 0 succeeds.
  EXPECT_EQ(Spi_Jni_GetStringChars(dsc(), JString(""), nullptr, units, 0, 0, &count, 0), 0);
  EXPECT_EQ(count, 0);
}

// Each reader reads the field when no string is given; a null field is the
// warning 1 with the buffer untouched. Reading many times must release the
// String or array it took from the field (the JNI checks report a leak).
TEST_F(StringsTest, ReadersTakeTheFieldAndReleaseIt) {
  // Carries the text "field" and, below, a five-byte array, so every reader expects length 5 from
  // it.
  jobject full = NewHolder("field");
  jbyte five[5] = {1, 2, 3, 4, 5};
  jbyteArray data = env()->NewByteArray(5);
  env()->SetByteArrayRegion(data, 0, 5, five);
  env()->SetObjectField(full, t_->holderFields[spitest::kData].FieldId, data);
  // A Holder whose fields are null, to reach each reader's warning path.
  jobject empty = NewHolder();
  // One byte per character keeps "field" at five bytes.
  jstring latin1 = JString("ISO-8859-1");

  struct FieldReader {
    const char* name;
    int32_t expectedLength;
    std::function<int32_t(jobject, void*, int32_t*)> read;
  };
  const FieldReader readers[] = {
      {"GetStringBytes", 5,
       [&](jobject o, void* b, int32_t* n) {
         // A null str makes the reader take field kText of the Holder class.
         return Spi_Jni_GetStringBytes(dsc(), nullptr, o, static_cast<char*>(b), kHolder,
                                       spitest::kText, n, 16);
       }},
      {"GetStringUtf", 5,
       [&](jobject o, void* b, int32_t* n) {
         int16_t utfLength = -1;
         const int32_t rc = Spi_Jni_GetStringUtf(dsc(), nullptr, o, static_cast<char*>(b),
                                                 kHolder, spitest::kText, &utfLength, 16);
         *n = utfLength;
         return rc;
       }},
      {"GetStringChars", 5,
       [&](jobject o, void* b, int32_t* n) {
         // 16 units are 32 bytes, within the 40-byte buffer.
         return Spi_Jni_GetStringChars(dsc(), nullptr, o, static_cast<jchar*>(b), kHolder,
                                       spitest::kText, n, 16);
       }},
      {"GetStringBytesCs", 5,
       [&](jobject o, void* b, int32_t* n) {
         return Spi_Jni_GetStringBytesCs(dsc(), nullptr, latin1, o, static_cast<char*>(b),
                                         kHolder, spitest::kText, n, 16);
       }},
      {"GetByteArray", 5,
       [&](jobject o, void* b, int32_t* n) {
         return Spi_Jni_GetByteArray(dsc(), nullptr, o, static_cast<uint8_t*>(b), kHolder,
                                     spitest::kData, n, 16);
       }},
  };
  for (const FieldReader& r : readers) {
    char buffer[40];
    // A hundred reads in one frame; each must delete the field reference it took, or the leak is
    // reported.
    for (int i = 0; i < 100; ++i) {
      int32_t length = -1;
      ASSERT_EQ(r.read(full, buffer, &length), 0) << r.name;
      ASSERT_EQ(length, r.expectedLength) << r.name;
    }
    std::memset(buffer, '#', sizeof buffer);
    int32_t length = -1;
    // A null field answers 1, with the length zeroed and the '#' fill intact.
    EXPECT_EQ(r.read(empty, buffer, &length), MDS_RET_WARN) << r.name;
    EXPECT_EQ(length, 0) << r.name;
    EXPECT_EQ(std::string(buffer, sizeof buffer), std::string(sizeof buffer, '#')) << r.name;
  }
}

// A field address that does not lead to a String field of a Holder.
TEST_F(StringsTest, UnaddressableFieldIs80) {
  jobject holder = NewHolder("x");
  struct Address {
    const char* label;
    jobject obj;
    int32_t c, f;
  };
  // Each row fails a different check: a class index out of range either way, a field index one
  // past the last, fields of other types, a class with no fields, and a null object.
  const Address addresses[] = {
      {"classPastEnd", holder, 99, 0},
      {"negativeClass", holder, -1, 0},
      {"fieldPastEnd", holder, kHolder, spitest::kHolderFieldCount},
      {"intField", holder, kHolder, spitest::kNumber},
      {"objectField", holder, kHolder, spitest::kThing},
      {"classWithoutFields", holder, spitest::kLimits, 0},
      {"noObject", nullptr, kHolder, spitest::kText},
  };
  for (const Address& a : addresses) {
    char buffer[8];
    int16_t length = -1;
    EXPECT_EQ(Spi_Jni_GetStringUtf(dsc(), nullptr, a.obj, buffer, a.c, a.f, &length, 7),
              MDS_RET_SPIJSECBAD)
        << a.label;
    jstring made = nullptr;
    // With a null object a maker looks up no field and makes a String normally, so the noObject
    // row is tested only on the reader.
    if (a.obj != nullptr) {
      EXPECT_EQ(Spi_Jni_NewStringUtf(dsc(), &made, a.obj, "y", a.c, a.f), MDS_RET_SPIJSECBAD)
          << a.label;
      // EnterMaker nulls the out pointer before the lookup that fails.
      EXPECT_EQ(made, nullptr) << a.label;
    }
  }
  // No refused maker stored into the field.
  EXPECT_EQ(Text(FieldString(holder, spitest::kText)), "x");
}

// The modified UTF-8 reader's length is a 16-bit word: a text longer than
// it can carry is refused like one over the capacity, whatever the capacity.
TEST_F(StringsTest, UtfLengthStopsAtTheSixteenBitWord) {
  // ASCII text, so bytes equal characters: 32,767 is the largest length an int16_t holds, and one
  // more is refused with length 0.
  const struct {
    int32_t size;
    int32_t rc;
    int16_t length;
  } cases[] = {{32767, MDS_RET_OK, 32767}, {32768, MDS_RET_SPINTVMAXLEN, 0}};
  // Room for capacity 40000 plus the NUL, so the capacity is never the limit here.
  std::vector<char> buffer(40001);
  for (const auto& c : cases) {
    const std::string text(c.size, 'u');
    int16_t length = -1;
    EXPECT_EQ(Spi_Jni_GetStringUtf(dsc(), JString(text.c_str()), nullptr, buffer.data(), 0, 0,
                                   &length, 40000),
              c.rc)
        << c.size;
    EXPECT_EQ(length, c.length) << c.size;
  }
}

TEST_F(StringsTest, MakersReturnAndStore) {
  jobject holder = NewHolder();
  jstring made = nullptr;

  EXPECT_EQ(Spi_Jni_NewStringBytes(dsc(), &made, nullptr, "h\xC3\xA9", 0, 0, 3), 0);
  EXPECT_EQ(Text(made), "h\xC3\xA9");
  // A null buffer is allowed with length 0 and makes an empty String.
  EXPECT_EQ(Spi_Jni_NewStringBytes(dsc(), &made, nullptr, nullptr, 0, 0, 0), 0);
  EXPECT_EQ(Text(made), "");

  // With no out pointer the String lives only in the field.
  EXPECT_EQ(Spi_Jni_NewStringUtf(dsc(), nullptr, holder, "via field", kHolder, spitest::kText),
            0);
  EXPECT_EQ(Text(FieldString(holder, spitest::kText)), "via field");

  // Both outputs at once: the field and *made end up holding the same object.
  EXPECT_EQ(Spi_Jni_NewStringChars(dsc(), &made, holder,
                                   reinterpret_cast<const jchar*>(kGrin.data()), kHolder,
                                   spitest::kText, 2),
            0);
  EXPECT_EQ(env()->GetStringLength(made), 2);
  EXPECT_TRUE(env()->IsSameObject(made, FieldString(holder, spitest::kText)));
  // The same six bytes the utfSurrogatePair row read for this pair.
  EXPECT_EQ(Text(made), "\xED\xA0\xBD\xED\xB8\x80");

  // One Latin-1 byte makes one character, which Text gives back as two bytes.
  EXPECT_EQ(Spi_Jni_NewStringBytesCs(dsc(), &made, JString("ISO-8859-1"), nullptr, "\xE9", 0, 0,
                                     1),
            0);
  EXPECT_EQ(Text(made), "\xC3\xA9");
}

// A maker without an out pointer leaves its String only in the field, and
// no maker keeps the byte array it built the String from: made a hundred
// times, either would pass the frame's local references and the JNI checks
// would report it.
TEST_F(StringsTest, MakersReleaseTheirOwnReferences) {
  jobject holder = NewHolder();
  jstring latin1 = JString("ISO-8859-1");
  const jchar units[2] = {'h', 0xE9};
  struct FieldMaker {
    const char* name;
    int32_t field;
    std::function<int32_t()> make;
  };
  const FieldMaker makers[] = {
      {"NewStringBytes", spitest::kText,
       [&] { return Spi_Jni_NewStringBytes(dsc(), nullptr, holder, "h\xC3\xA9", kHolder,
                                           spitest::kText, 3); }},
      {"NewStringUtf", spitest::kText,
       [&] { return Spi_Jni_NewStringUtf(dsc(), nullptr, holder, "h\xC3\xA9", kHolder,
                                         spitest::kText); }},
      {"NewStringChars", spitest::kText,
       [&] { return Spi_Jni_NewStringChars(dsc(), nullptr, holder, units, kHolder,
                                           spitest::kText, 2); }},
      {"NewStringBytesCs", spitest::kText,
       [&] { return Spi_Jni_NewStringBytesCs(dsc(), nullptr, latin1, holder, "h\xE9", kHolder,
                                             spitest::kText, 2); }},
      {"NewByteArray", spitest::kData,
       [&] {
         const uint8_t bytes[3] = {'h', 0xC3, 0xA9};
         return Spi_Jni_NewByteArray(dsc(), nullptr, holder, bytes, kHolder, spitest::kData, 3);
       }},
  };
  for (const FieldMaker& m : makers) {
    // Cleared first so the field read afterwards can only hold what this maker stored.
    env()->SetObjectField(holder, t_->holderFields[m.field].FieldId, nullptr);
    for (int i = 0; i < 100; ++i) ASSERT_EQ(m.make(), 0) << m.name;
    jobject made = env()->GetObjectField(holder, t_->holderFields[m.field].FieldId);
    if (m.field == spitest::kText) {
      EXPECT_EQ(Text(static_cast<jstring>(made)), "h\xC3\xA9") << m.name;
    } else {
      EXPECT_EQ(env()->GetArrayLength(static_cast<jarray>(made)), 3) << m.name;
    }
    // The test's own reference from GetObjectField, deleted so it does not count against the next
    // maker.
    env()->DeleteLocalRef(made);
  }
}

TEST_F(StringsTest, MakersRefuseBadInputAndReportExceptions) {
  // A non-null sentinel, so the test sees each maker clear *made even when it refuses.
  jstring made = reinterpret_cast<jstring>(0x10);
  // The negative length is refused after EnterMaker has already cleared the out pointer.
  EXPECT_EQ(Spi_Jni_NewStringBytes(dsc(), &made, nullptr, "x", 0, 0, -1), MDS_RET_SPIJSECBAD);
  EXPECT_EQ(made, nullptr);
  EXPECT_EQ(Spi_Jni_NewStringBytes(dsc(), &made, nullptr, nullptr, 0, 0, 2), MDS_RET_SPIJSECBAD);
  EXPECT_EQ(Spi_Jni_NewStringUtf(dsc(), &made, nullptr, nullptr, 0, 0), MDS_RET_SPIJSECBAD);
  EXPECT_EQ(Spi_Jni_NewStringChars(dsc(), &made, nullptr, nullptr, 0, 0, 1), MDS_RET_SPIJSECBAD);
  EXPECT_EQ(Spi_Jni_NewStringChars(dsc(), &made, nullptr, nullptr, 0, 0, -1), MDS_RET_SPIJSECBAD);
  // Every refusal comes before any Java call, so nothing is pending.
  EXPECT_EQ(TakeException(), "");

  jobject holder = NewHolder("before");
  EXPECT_EQ(Spi_Jni_NewStringBytesCs(dsc(), &made, JString("NO-SUCH-CHARSET"), holder, "x",
                                     kHolder, spitest::kText, 1),
            MDS_RET_SPIJNIEXCP);
  // *made was cleared on entry and the failed result was never released to it.
  EXPECT_EQ(made, nullptr);
  EXPECT_EQ(TakeException().rfind("java.io.UnsupportedEncodingException", 0), 0u);
  // The constructor failed before SetObjectField, so the field keeps its old text.
  EXPECT_EQ(Text(FieldString(holder, spitest::kText)), "before");
}

TEST_F(StringsTest, UtfLength) {
  // Lengths count modified UTF-8 bytes: 3 for h and é, and 6 for the surrogate pair at 3 bytes per
  // unit.
  EXPECT_EQ(Spi_Jni_GetStringUtfLength(dsc(), JString("h\xC3\xA9")), 3);
  EXPECT_EQ(Spi_Jni_GetStringUtfLength(dsc(), JChars(kGrin)), 6);
  EXPECT_EQ(Spi_Jni_GetStringUtfLength(dsc(), JString("")), 0);
  EXPECT_EQ(Spi_Jni_GetStringUtfLength(dsc(), nullptr), -1);
}

// The String entry must be java/lang/String with its four methods; a
// section that lacks them cannot make or read encoded Strings.
TEST_F(StringsTest, StringEntryIsChecked) {
  // A constructor signature that does not match this String entry makes the encoded maker answer
  // 80.
  t_->stringMethods[SPI_JSTR_NEW_BYTES].Signature = "([C)V";
  jstring made = nullptr;
  EXPECT_EQ(Spi_Jni_NewStringBytes(dsc(), &made, nullptr, "x", 0, 0, 1), MDS_RET_SPIJSECBAD);
  t_->stringMethods[SPI_JSTR_NEW_BYTES].Signature = "([B)V";
  // With the method count cut to two, the getBytes reader also answers 80; restoring four makes
  // the same call succeed.
  t_->Class(SPI_JCLS_STRING).MethodCount = 2;
  char buffer[8];
  int32_t length = -1;
  EXPECT_EQ(Spi_Jni_GetStringBytes(dsc(), JString("x"), nullptr, buffer, 0, 0, &length, 7),
            MDS_RET_SPIJSECBAD);
  t_->Class(SPI_JCLS_STRING).MethodCount = 4;
  EXPECT_EQ(Spi_Jni_GetStringBytes(dsc(), JString("x"), nullptr, buffer, 0, 0, &length, 7), 0);
}

}  // namespace
