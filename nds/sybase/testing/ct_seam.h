// Test seam of the Sybase back end: wraps its import table so that a test
// fails a chosen client call, sees the calls made in order, and counts
// the client objects the back end holds.
//
// A failed call answers CS_FAIL without reaching the client. One seam at a
// time; it lives across attachments (every Eds_Init applies it again).
#pragma once

#include <string>
#include <vector>

#include "nds/standin/ct/cts.h"

namespace nds::sybase::testing {

struct CtFault {
  std::string call;     // an import's name ("ct_connect"); empty: none
  CS_INT argument = 0;  // only with this type, property or option (0: any)
  int after = 0;        // the matching calls that still pass before the first failure
};

class CtSeam {
 public:
  CtSeam();
  ~CtSeam();
  CtSeam(const CtSeam&) = delete;
  CtSeam& operator=(const CtSeam&) = delete;

  CtFault& fault();
  // The imports called, in order.
  const std::vector<std::string>& calls() const;
  void ClearCalls();
  // Client objects allocated through the table and not yet released.
  int contexts() const;
  int locales() const;
  int connections() const;
  int commands() const;
};

}  // namespace nds::sybase::testing
