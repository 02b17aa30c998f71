#include "jmr/class_table.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "jmr/native_entry.h"

namespace {

using jmr::NativeBinding;

// The section as the checked-in copy of the table writes it, one line per
// member.
std::vector<std::string> SectionLines() {
  std::vector<std::string> lines;
  const SPI_JAVA_SECTION& sec = jmr::JavaSection();
  int32_t native = 0;
  for (int32_t i = 0; i < sec.ClassCount; ++i) {
    const SPI_JAVA_CLASS& c = *sec.ClassList[i];
    const std::string at = " " + std::to_string(i) + " ";
    lines.push_back("class" + at + c.ClassName);
    for (int32_t j = 0; j < c.MethodCount; ++j)
      lines.push_back("method" + at + std::to_string(j) + " " + c.Methods[j].Name + " " +
                      c.Methods[j].Signature);
    for (int32_t j = 0; j < c.StaticFieldCount; ++j)
      lines.push_back("static" + at + std::to_string(j) + " " + c.StaticFields[j].Name + " " +
                      c.StaticFields[j].Signature + " " + std::to_string(c.StaticFields[j].Value));
    for (int32_t j = 0; j < c.FieldCount; ++j)
      lines.push_back("field" + at + std::to_string(j) + " " + c.Fields[j].Name + " " +
                      c.Fields[j].Signature);
    for (int32_t j = 0; j < c.NativeCount; ++j, ++native)
      lines.push_back("native" + at + std::to_string(j) + " " + c.Natives[j].name + " " +
                      c.Natives[j].signature + " " +
                      (jmr::NativeBindingOf(native) == NativeBinding::kStatic ? "static"
                                                                              : "instance"));
  }
  return lines;
}

std::vector<std::string> CheckedInLines() {
  std::ifstream in(std::string(KYO_JMR_TESTDATA) + "/class_table.txt");
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line[0] != '#') lines.push_back(line);
  }
  return lines;
}

TEST(ClassTable, EqualsTheCheckedInCopyLineByLine) {
  const std::vector<std::string> want = CheckedInLines();
  const std::vector<std::string> got = SectionLines();
  ASSERT_EQ(want.size(), 38u + 47u + 51u + 361u + 94u);
  for (std::size_t i = 0; i < std::min(want.size(), got.size()); ++i) {
    ASSERT_EQ(got[i], want[i]) << "line " << i;
  }
  EXPECT_EQ(got.size(), want.size());
}

TEST(ClassTable, IndexConstantsNameTheirOwnMembers) {
  const SPI_JAVA_SECTION& sec = jmr::JavaSection();
  struct Case {
    int32_t cls;
    const SPI_JAVA_ID* list;
    int32_t index;
    const char* name;
  };
  const SPI_JAVA_CLASS& ins = *sec.ClassList[jmr::jcls::MDSInstance];
  const SPI_JAVA_CLASS& ref = *sec.ClassList[jmr::jcls::MDSTableRef];
  const SPI_JAVA_CLASS& adt = *sec.ClassList[jmr::jcls::KYOAdt];
  const SPI_JAVA_CLASS& pele = *sec.ClassList[jmr::jcls::MDSRParm_MDSPEle];
  EXPECT_EQ(jmr::jcls::MDSInstance, 4);
  EXPECT_EQ(jmr::jcls::KYOAdt, 37);
  EXPECT_STREQ(ins.Fields[jmr::jfld::MDSInstance::ordLocSet].Name, "ordLocSet");
  EXPECT_EQ(jmr::jfld::MDSInstance::feJMRDiag, 7);
  EXPECT_STREQ(ref.Methods[jmr::jmth::MDSTableRef::initWithSource].Signature,
               "(Lcom/quenby/vum/kyoref/jmr/MDSInstance;SS)V");
  EXPECT_STREQ(adt.Fields[jmr::jfld::KYOAdt::jdbcType].Name, "jdbcType");
  EXPECT_EQ(jmr::jfld::MDSRParm_MDSPEle::encDtg, 16);
  EXPECT_STREQ(pele.ClassName, "com/quenby/vum/kyoref/jmr/MDSRParm$MDSPEle");
  EXPECT_EQ(jmr::jsta::MDSInstance::mdsMaxEdsProdVer, 49);
  EXPECT_EQ(jmr::jsta::KYOCategory::catSet, 0);
  EXPECT_EQ(jmr::jnat::MDSRTbl::replaceBigInt, 22);
  EXPECT_EQ(ins.StaticFields[jmr::jsta::MDSInstance::mdsMinDsOraS].Value, -84);
  EXPECT_STREQ(jmr::NativeQualifiedName(0), "MDSInstance.initialize");
  EXPECT_STREQ(jmr::NativeQualifiedName(93), "MDSRParm.replaceBigInt");
}

TEST(ClassTable, EveryNativeIsRegisteredWithAnEntryPoint) {
  const SPI_JAVA_SECTION& sec = jmr::JavaSection();
  int32_t natives = 0;
  for (int32_t i = 0; i < sec.ClassCount; ++i) {
    const SPI_JAVA_CLASS& c = *sec.ClassList[i];
    for (int32_t j = 0; j < c.NativeCount; ++j, ++natives) EXPECT_NE(c.Natives[j].fnPtr, nullptr);
  }
  EXPECT_EQ(natives, 94);
}

// The signature check that holds a built native's C++ function to its table line.
jint JNICALL TakesTokenAndString(JNIEnv*, jobject, jint, jstring) { return 0; }
jobject JNICALL ClassLevelDescribe(JNIEnv*, jclass, jint, jobject) { return nullptr; }
void JNICALL TakesArrays(JNIEnv*, jobject, jint, jshort, jintArray) {}
jbyteArray JNICALL GivesBytes(JNIEnv*, jobject, jint, jshort) { return nullptr; }

template <typename R, typename Self, typename... A>
constexpr bool Fits(R (*)(JNIEnv*, Self, A...), std::string_view sig, NativeBinding b) {
  return jmr::signature::Matches<R, Self, A...>(sig, b);
}

TEST(NativeSignature, FunctionsAreHeldToTheirJniSignature) {
  constexpr auto kInstance = NativeBinding::kInstance;
  constexpr auto kStatic = NativeBinding::kStatic;
  static_assert(Fits(&TakesTokenAndString, "(ILjava/lang/String;)I", kInstance));
  static_assert(!Fits(&TakesTokenAndString, "(ILjava/lang/String;)I", kStatic));
  static_assert(!Fits(&TakesTokenAndString, "(ILjava/lang/Object;)I", kInstance));
  static_assert(!Fits(&TakesTokenAndString, "(ISLjava/lang/String;)I", kInstance));
  static_assert(!Fits(&TakesTokenAndString, "(I)I", kInstance));
  static_assert(!Fits(&TakesTokenAndString, "(ILjava/lang/String;)S", kInstance));
  static_assert(Fits(&ClassLevelDescribe,
                     "(ILcom/quenby/vum/kyoref/jmr/MDSTableRef;)Lcom/quenby/vum/kyoref/jmr/MDSTable;",
                     kStatic));
  static_assert(Fits(&TakesArrays, "(IS[I)V", kInstance));
  static_assert(!Fits(&TakesArrays, "(IS[S)V", kInstance));
  static_assert(Fits(&GivesBytes, "(IS)[B", kInstance));
  static_assert(!Fits(&GivesBytes, "(IS)Ljava/lang/String;", kInstance));
  EXPECT_EQ(jmr::signature::ResultCode("(I)Ljava/util/List;"), 'O');
  EXPECT_EQ(jmr::signature::ResultCode("(II)V"), 'V');
}

}  // namespace
