// Test helper: runs a piece of a test in a forked child and hands back its
// exit status, for the cross-process cases of a shared store and for the
// failure paths after which Berkeley DB leaves memory behind (a private
// environment whose open failed), which the child takes with it.
//
// The child leaves with _exit(body()), so no test framework state is
// touched there; report what failed through distinct return values.
#pragma once

#include <functional>

namespace mds::testing {

// The child's exit status (0 to 255), or -1 when it did not exit normally.
int RunInChild(const std::function<int()>& body);

}  // namespace mds::testing
