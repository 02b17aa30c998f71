#include "jmr/type_catalogue.h"

#include <cstring>
#include <limits>
#include <utility>

#include "jmr/class_table.h"
#include "jmr/shared/local_ref.h"
#include "spi/return_codes.h"

namespace jmr {
namespace {

constexpr std::size_t kNameWidth = MDS_NDT_NAME_LEN;
// Codes below 2 are success.
constexpr int32_t kFirstFailure = 2;

using Failure = std::optional<CatalogueFailure>;

// One build: the environment, the vector and the class entries it uses.
class CatalogueBuild {
 public:
  CatalogueBuild(JNIEnv* env, MDS_SPI_DSC* dsc)
      : env_(env), dsc_(dsc), slots_(dsc->Slots), section_(*dsc->pJavaSec) {}

  Failure Run(std::span<const MDS_DSCAT* const> registry) {
    LocalRef catSet(dsc_);
    for (std::size_t i = 0; i < registry.size(); ++i) {
      if (Failure f = Category(*registry[i], i == 0, catSet, static_cast<int32_t>(i))) return f;
    }
    return std::nullopt;
  }

 private:
  static Failure Fail(const char* step, int32_t code) { return CatalogueFailure{step, code}; }

  // The step fails when its service answers 2 or more.
  static Failure Check(int32_t rc, const char* step) {
    return rc >= kFirstFailure ? Fail(step, rc) : std::nullopt;
  }

  jclass Class(int32_t cls) const { return section_.ClassList[cls]->ClassRef; }
  jmethodID Constructor(int32_t cls) const {
    return section_.ClassList[cls]->Methods[0].MethodId;
  }

  Failure Text(jobject obj, int32_t cls, int32_t field, const char* text, const char* step) {
    return Check(slots_.Spi_Jni_NewStringUtf(dsc_, nullptr, obj, text, cls, field), step);
  }
  Failure Short(jobject obj, int32_t cls, int32_t field, jshort value, const char* step) {
    return Check(slots_.Spi_Jni_SetShortField(dsc_, value, obj, cls, field), step);
  }
  Failure Int(jobject obj, int32_t cls, int32_t field, jint value, const char* step) {
    return Check(slots_.Spi_Jni_SetIntField(dsc_, value, obj, cls, field), step);
  }
  Failure Long(jobject obj, int32_t cls, int32_t field, jlong value, const char* step) {
    return Check(slots_.Spi_Jni_SetLongField(dsc_, &value, obj, cls, field), step);
  }
  Failure Array(jobject obj, int32_t cls, int32_t field, LocalRef& array, const char* step) {
    jobject value = nullptr;
    const int32_t rc = slots_.Spi_Jni_GetObjectField(dsc_, &value, obj, cls, field);
    array.reset(value);
    return Check(rc, step);
  }
  // Stores `element` at array[index], drops the element's local reference
  // and fails when a Java exception is pending afterwards.
  Failure Assign(const LocalRef& array, LocalRef& element, int32_t index, const char* step) {
    int32_t rc = slots_.Spi_Jni_SetObjectArrayElement(
        dsc_, static_cast<jobjectArray>(array.get()), element.get(), index);
    element.reset(nullptr);
    if (rc < kFirstFailure && slots_.Spi_Jni_ExceptionCheck(dsc_) != 0) rc = MDS_RET_SPIJNIEXCP;
    return Check(rc, step);
  }

  Failure Category(const MDS_DSCAT& cat, bool first, LocalRef& catSet, int32_t index) {
    namespace f = jfld::KYOCategory;
    constexpr int32_t c = jcls::KYOCategory;
    LocalRef obj(dsc_, env_->NewObject(Class(c), Constructor(c), jint{16}, jboolean{first}));
    if (obj.get() == nullptr) return Fail("JMR - KCAT new KYOCategory()", 0);
    if (first) {
      // The first construction makes the array.
      const jfieldID id = section_.ClassList[c]->StaticFields[jsta::KYOCategory::catSet].Id;
      catSet.reset(env_->GetStaticObjectField(Class(c), id));
    }
    const jobject o = obj.get();
    if (Failure r = Short(o, c, f::udi, static_cast<jshort>(static_cast<uint8_t>(cat.udi)),
                          "JMR - KCAT udi Put"))
      return r;
    if (Failure r = Text(o, c, f::udn, cat.udn, "JMR - KCAT udn Put")) return r;
    if (Failure r = Text(o, c, f::alias, cat.alias, "JMR - KCAT alias Put")) return r;
    if (Failure r = Text(o, c, f::description, cat.description, "JMR - KCAT description Put"))
      return r;
    if (Failure r = Int(o, c, f::mdsVector, static_cast<jint>(cat.mdsVector),
                        "JMR - KCAT mdsVector Put"))
      return r;
    if (Failure r = Int(o, c, f::ndsVector, static_cast<jint>(cat.ndsVector),
                        "JMR - KCAT ndsVector Put"))
      return r;
    if (Failure r = Int(o, c, f::ndsOsVector, static_cast<jint>(cat.ndsOsVector),
                        "JMR - KCAT ndsOsVector Put"))
      return r;
    LocalRef ticSet(dsc_);
    if (Failure r = Array(o, c, f::ticSet, ticSet, "JMR - KCAT ticSet invalid")) return r;

    for (int32_t p = 0; p < static_cast<int32_t>(std::size(cat.entries)); ++p) {
      if (Failure r = Type(cat, *cat.entries[p], o, ticSet, p)) return r;
    }
    return Assign(catSet, obj, index, "JMR - KCAT Assign CatSet");
  }

  Failure Type(const MDS_DSCAT& cat, const MdsVector& entry, jobject category,
               const LocalRef& ticSet, int32_t index) {
    namespace f = jfld::KYOTypeInCategory;
    constexpr int32_t c = jcls::KYOTypeInCategory;
    const uint32_t count = entry.catalogue == nullptr ? 0 : entry.catalogue->count;
    LocalRef obj(dsc_, env_->NewObject(Class(c), Constructor(c),
                                       jint{count < 1 ? 1 : static_cast<jint>(count)}));
    if (obj.get() == nullptr) return Fail("JMR - KTYP new KYOTypeInCategory()", 0);
    const jobject o = obj.get();
    const uint8_t catUdi = static_cast<uint8_t>(cat.udi);
    const uint8_t typeUdi = static_cast<uint8_t>(entry.udi);
    if (Failure r = Check(slots_.Spi_Jni_SetObjectField(dsc_, category, o, c, f::catRef),
                          "JMR - KTYP catRef Put"))
      return r;
    if (Failure r = Short(o, c, f::udi, typeUdi, "JMR - KTYP udi Put")) return r;
    if (Failure r = Text(o, c, f::udn, entry.udn, "JMR - KTYP udn Put")) return r;
    if (Failure r = Text(o, c, f::alias, entry.alias, "JMR - KTYP alias Put")) return r;
    if (Failure r = Text(o, c, f::displayName, entry.displayName, "JMR - KTYP displayName Put"))
      return r;
    if (Failure r = Short(o, c, f::tavUdi, static_cast<jshort>(catUdi * 16 + typeUdi),
                          "JMR - KTYP tavUdi Put"))
      return r;
    if (Failure r = Text(o, c, f::tavAlias, entry.tavAlias, "JMR - KTYP tavAlias Put")) return r;
    if (Failure r = Text(o, c, f::tavVendor, entry.tavVendor, "JMR - KTYP tavVendor")) return r;
    if (Failure r = Text(o, c, f::tavDisplayName, entry.tavDisplayName,
                         "JMR - KTYP tavDisplayName Put"))
      return r;
    if (Failure r = Int(o, c, f::vectorMask, static_cast<jint>(entry.vectorMask),
                        "JMR - KTYP vectorMask Put"))
      return r;
    if (Failure r = Int(o, c, f::edsProp, static_cast<jint>(entry.edsProp),
                        "JMR - KTYP edsProp Put"))
      return r;
    if (count >= 1) {
      LocalRef ntvTypeSet(dsc_);
      if (Failure r = Array(o, c, f::ntvTypeSet, ntvTypeSet, "JMR - KTYP ntvTypeSet invalid"))
        return r;
      for (uint32_t j = 0; j < count; ++j) {
        LocalRef adt(dsc_);
        if (Failure r = Adt(entry.catalogue->records[j], adt)) return r;
        if (Failure r = Assign(ntvTypeSet, adt, static_cast<int32_t>(j),
                               "JMR - KTYP Assign ntvTypeSet"))
          return r;
      }
    }
    return Assign(ticSet, obj, index, "JMR - KTYP Assign TicSet");
  }

  Failure Adt(const MDS_NDTDEF& ndt, LocalRef& obj) {
    namespace f = jfld::KYOAdt;
    constexpr int32_t c = jcls::KYOAdt;
    obj.reset(env_->NewObject(Class(c), Constructor(c), static_cast<jint>(ndt.refNum)));
    if (obj.get() == nullptr) return Fail("JMR - KADT new KYOAdt()", 0);
    const jobject o = obj.get();
    char name[kNameWidth + 1] = {};
    const std::string_view trimmed = TrimmedTypeName(ndt.name);
    std::memcpy(name, trimmed.data(), trimmed.size());
    if (Failure r = Int(o, c, f::properties, static_cast<jint>(ndt.properties),
                        "JMR - KADT properties Put"))
      return r;
    if (Failure r = Text(o, c, f::name, name, "JMR - KADT name Put")) return r;
    if (Failure r = Int(o, c, f::options, static_cast<jint>(ndt.options),
                        "JMR - KADT options Put"))
      return r;
    if (Failure r = Short(o, c, f::adtCat, ndt.adtCat, "JMR - KADT adtCat Put")) return r;
    if (Failure r = Short(o, c, f::adtRel, ndt.adtRel, "JMR - KADT adtRel Put")) return r;
    if (Failure r = Short(o, c, f::ntvAdt, ndt.ntvAdt, "JMR - KADT ntvAdt Put")) return r;
    if (Failure r = Long(o, c, f::ntvMinSize, jlong{ndt.ntvMinSize}, "JMR - KADT ntvMinSize Put"))
      return r;
    if (Failure r = Long(o, c, f::ntvMaxSize, jlong{ndt.ntvMaxSize}, "JMR - KADT ntvMaxSize Put"))
      return r;
    if (Failure r = Int(o, c, f::javaAdt, static_cast<jint>(ndt.javaAdt),
                        "JMR - KADT javaAdt Put"))
      return r;
    if (Failure r = Int(o, c, f::suppJavaAdt, static_cast<jint>(ndt.suppJavaAdt),
                        "JMR - KADT suppJavaAdt Put"))
      return r;
    return Int(o, c, f::jdbcType, ndt.jdbcType, "JMR - KADT jdbcType Put");
  }

  JNIEnv* env_;
  MDS_SPI_DSC* dsc_;
  const SPI_SLOTS& slots_;
  const SPI_JAVA_SECTION& section_;
};

// Every record the build reads is there, so a damaged registry builds
// nothing rather than part of a tree.
bool RegistryWhole(std::span<const MDS_DSCAT* const> registry) {
  if (registry.size() != mds::kDsCategories) return false;
  for (const MDS_DSCAT* cat : registry) {
    if (cat == nullptr) return false;
    for (const MdsVector* entry : cat->entries) {
      if (entry == nullptr) return false;
      const MDS_NDTCAT* catalogue = entry->catalogue;
      if (catalogue == nullptr) continue;
      if (catalogue->count > static_cast<uint32_t>(std::numeric_limits<jint>::max())) return false;
      if (catalogue->count > 0 && catalogue->records == nullptr) return false;
    }
  }
  return true;
}

}  // namespace

std::span<const MDS_DSCAT* const> RegistryOf(const MDS_SPI_DSC* dsc) {
  if (dsc == nullptr || dsc->pMdsVector == nullptr || dsc->pMdsVector->owner == nullptr ||
      dsc->pMdsVector->owner->registry == nullptr) {
    return {};
  }
  return {dsc->pMdsVector->owner->registry, mds::kDsCategories};
}

std::optional<CatalogueFailure> BuildTypeCatalogue(JNIEnv* env, MDS_SPI_DSC* dsc,
                                                   std::span<const MDS_DSCAT* const> registry) {
  if (!RegistryWhole(registry)) return CatalogueFailure{"JMR - KCAT registry invalid", 0};
  return CatalogueBuild(env, dsc).Run(registry);
}

std::string_view TrimmedTypeName(const char* padded) {
  if (padded == nullptr) return {};
  std::size_t end = strnlen(padded, kNameWidth);
  while (end > 1 && padded[end - 1] == ' ') --end;
  return {padded, end};
}

}  // namespace jmr
