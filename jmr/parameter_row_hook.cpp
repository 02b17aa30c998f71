#include "jmr/parameter_row_hook.h"

namespace jmr {

bool BuildPreparedParameterRows(NativeCall&, JMR_RTBL_DSC*, NewParameterSides) { return true; }

}  // namespace jmr
