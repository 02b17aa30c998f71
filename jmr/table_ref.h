// Jmr_TrefGet: the reader that turns an MDSTableRef into the store's
// MDS_EXT_TBLREF, for every native that names a table.
#pragma once

#include <jni.h>

#include <cstdint>

#include "jmr/native_template.h"
#include "mds/admin/tbl_ref.h"

namespace jmr {

constexpr char kTrefSchemaInvalid[] = "JMR - TREF Schema Name invalid";
constexpr char kTrefTableInvalid[] = "JMR - TREF Table Name invalid";

}  // namespace jmr

// Zeroes `ref` and fills it from `tref`: 0, or 81 when the native must end
// (the exception is thrown already: the step's text, "JMR - JavaSec
// Invalid" for a null reference, or the JVM's own). A null cidName or
// tblName leaves its name empty for the store to judge; a version outside
// 0 to 255, or a category or type outside 0 to 15, is refused with its
// step text and never cut to a byte.
int32_t Jmr_TrefGet(jmr::NativeCall& call, jobject tref, MDS_EXT_TBLREF* ref);
