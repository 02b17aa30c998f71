// Loading a container's table sets inside an administration request, so
// that an aborted attempt leaves the container's table-set list as it
// found it.
//
// Callers: the container drop and describe, the table-set requests and
// lists. The table definitions the load reads stay under their masters
// whatever follows: they match the directory either way.
#pragma once

#include <cstdint>

#include "mds/admin/adm_frame.h"
#include "mds/directory/ctn_cache.h"

namespace mds::admin {

// Dir_CtsLoad of `container` in the request's transaction, with the table
// sets it links and the container's options taken back at an abort. 0; 1
// with WCode 1 when the container holds none; Dir_CtsLoad's other answers;
// 800 when the undo cannot be registered.
int32_t LoadTableSets(AdminRequest& req, DIR_CTNDEF* container);

}  // namespace mds::admin
