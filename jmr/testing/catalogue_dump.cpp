// Writes the data-source registry as the Java type catalogue should show
// it, one line per object, straight from the store's registry tables: the
// oracle against which the JUnit catalogue test compares what the bridge
// built. Values are printed as Java reads them (ints signed, shorts from
// the bytes, sizes unsigned); a native type's name is printed whole,
// padding included, between brackets.
#include <cstdint>
#include <cstdio>

#include "mds/registry/ds_registry.h"

int main() {
  for (std::size_t i = 0; i < mds::kDsCategories; ++i) {
    const MDS_DSCAT& cat = *mds::kDsRegistry[i];
    const int catUdi = static_cast<uint8_t>(cat.udi);
    std::printf("C %zu udi=%d udn=%s alias=%s description=%s mdsVector=%d ndsVector=%d "
                "ndsOsVector=%d\n",
                i, catUdi, cat.udn, cat.alias, cat.description, static_cast<int32_t>(cat.mdsVector),
                static_cast<int32_t>(cat.ndsVector), static_cast<int32_t>(cat.ndsOsVector));
    for (std::size_t p = 0; p < mds::kDsTypes; ++p) {
      const MdsVector& e = *cat.entries[p];
      const uint32_t count = e.catalogue == nullptr ? 0 : e.catalogue->count;
      const int typeUdi = static_cast<uint8_t>(e.udi);
      std::printf("T %zu %zu udi=%d udn=%s alias=%s displayName=%s tavUdi=%d tavAlias=%s "
                  "tavVendor=%s tavDisplayName=%s vectorMask=%d edsProp=%d slots=%u\n",
                  i, p, typeUdi, e.udn, e.alias, e.displayName, catUdi * 16 + typeUdi, e.tavAlias,
                  e.tavVendor, e.tavDisplayName, static_cast<int32_t>(e.vectorMask),
                  static_cast<int32_t>(e.edsProp), count < 1 ? 1u : count);
      for (uint32_t j = 0; j < count; ++j) {
        const MDS_NDTDEF& d = e.catalogue->records[j];
        std::printf("A %zu %zu %u refNum=%d properties=%d name=[%s] options=%d adtCat=%d adtRel=%d "
                    "ntvAdt=%d ntvMinSize=%u ntvMaxSize=%u javaAdt=%d suppJavaAdt=%d jdbcType=%d\n",
                    i, p, j, static_cast<int32_t>(d.refNum), static_cast<int32_t>(d.properties),
                    d.name, static_cast<int32_t>(d.options), d.adtCat, d.adtRel, d.ntvAdt,
                    d.ntvMinSize, d.ntvMaxSize, static_cast<int32_t>(d.javaAdt),
                    static_cast<int32_t>(d.suppJavaAdt), d.jdbcType);
      }
    }
  }
  return 0;
}
