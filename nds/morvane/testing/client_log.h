// Test seam over the Morvane back end's import table: every client call
// the back end makes is logged in a short form, a chosen call can be made
// to fail with a real failure of the client, and SET CONNECTION can be
// made to answer -1802. No password is logged, only its length.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace nds::morvane::testing {

class ClientLog {
 public:
  // Installs the patch (before the attachment's Eds_Init) and clears all.
  static void Install();
  static void Remove();
  static void Clear();

  static const std::vector<std::string>& Calls();
  // The logged calls whose name (the part before "(") is one of `names`.
  static std::vector<std::string> Only(std::initializer_list<std::string_view> names);
  static int Count(std::string_view name);

  // The `nth` call named `name` from now on fails with a real failure of
  // the client (a bad target, name or statement) instead of running.
  static void FailAt(std::string_view name, int nth = 1);
  // The next `times` requests to make a connection current answer -1802
  // without reaching the client (-1: all of them).
  static void BusyFor(int times);
  // The `nth` call named `name` (Prepare, Execute or Fetch) from now on
  // runs, and then its SQLCODE reads `sqlcode`.
  static void AnswerAt(std::string_view name, int32_t sqlcode, int nth = 1);
};

}  // namespace nds::morvane::testing
