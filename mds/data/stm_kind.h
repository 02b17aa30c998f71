// The statement's kind of data node, shared by its acquire and release
// and by its operations.
#pragma once

#include "mds/data/data_node.h"

namespace mds::data {

extern const DataNodeKind kStatementKind;

}  // namespace mds::data
