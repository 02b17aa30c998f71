// The class-table walk on a small table of its own, checked while the
// test compiles: what each bridge's table relies on beyond the members it
// happens to have (a class without members of a kind, a missing member,
// keys out of class order or named twice).
#include "jmr/shared/class_table_walk.h"

namespace jmr::class_walk {
namespace {

using enum JavaMember;

// Class 0: two methods and a field; class 1: nothing; class 2: a method,
// a static and a native.
constexpr MemberKey kKeys[] = {
    {0, kMethod, "init"}, {0, kMethod, "getBytes"}, {0, kField, "refHdl"},
    {2, kMethod, "run"},  {2, kStatic, "maxCon"},   {2, kNative, "abind"},
};

static_assert(IndexInClass(kKeys, 0, kMethod, "getBytes") == 1);
static_assert(IndexInClass(kKeys, 2, kMethod, "run") == 0);
static_assert(IndexInClass(kKeys, 2, kMethod, "getBytes") == -1);
static_assert(IndexInClass(kKeys, 0, kField, "getBytes") == -1);
static_assert(IndexInTable(kKeys, 2, kMethod, "run") == 2);
static_assert(IndexInTable(kKeys, 1, kMethod, "run") == -1);

static_assert(MemberCount(kKeys, -1, kMethod) == 3);
static_assert(MemberCount(kKeys, 1, kMethod) == 0);
static_assert(MemberCount(kKeys, 2, kNative) == 1);
static_assert(FirstInTable(kKeys, 1, kMethod) == 2);
static_assert(FirstInTable(kKeys, 2, kField) == 1);  // past the end: class 2 has none

static_assert(MembersFollowTheirClass(kKeys));
static_assert(IdsUniqueInClass(kKeys));
constexpr MemberKey kOutOfOrder[] = {{1, kMethod, "a"}, {0, kMethod, "b"}};
static_assert(!MembersFollowTheirClass(kOutOfOrder));
constexpr MemberKey kTwice[] = {{0, kField, "a"}, {0, kMethod, "a"}, {0, kField, "a"}};
static_assert(!IdsUniqueInClass(kTwice));
constexpr MemberKey kSameIdOtherKind[] = {{0, kField, "a"}, {0, kMethod, "a"}};
static_assert(IdsUniqueInClass(kSameIdOtherKind));

SPI_JAVA_ID g_methods[3];
SPI_JAVA_CONST g_statics[1];
SPI_JAVA_ID g_fields[1];
const JNINativeMethod g_natives[1] = {};
constexpr MemberArrays kArrays = {g_methods, g_statics, g_fields, g_natives};

constexpr SPI_JAVA_CLASS kFirst = MakeClass(kKeys, 0, "a/First", kArrays);
static_assert(kFirst.MethodCount == 2 && kFirst.Methods == g_methods);
static_assert(kFirst.FieldCount == 1 && kFirst.Fields == g_fields);
static_assert(kFirst.StaticFieldCount == 0 && kFirst.StaticFields == nullptr);
static_assert(kFirst.NativeCount == 0 && kFirst.Natives == nullptr);

constexpr SPI_JAVA_CLASS kEmpty = MakeClass(kKeys, 1, "a/Empty", kArrays);
static_assert(kEmpty.MethodCount == 0 && kEmpty.Methods == nullptr);
static_assert(kEmpty.Fields == nullptr && kEmpty.Natives == nullptr);

constexpr SPI_JAVA_CLASS kThird = MakeClass(kKeys, 2, "a/Third", kArrays);
static_assert(kThird.MethodCount == 1 && kThird.Methods == g_methods + 2);
static_assert(kThird.StaticFieldCount == 1 && kThird.StaticFields == g_statics);
static_assert(kThird.NativeCount == 1 && kThird.Natives == g_natives);

// A bridge without statics hands no array for them; its classes have none.
constexpr MemberKey kNoStatics[] = {{0, kMethod, "init"}};
static_assert(MakeClass(kNoStatics, 0, "a/B", {g_methods, nullptr, nullptr, nullptr})
                  .StaticFields == nullptr);

}  // namespace
}  // namespace jmr::class_walk
