// OCIIntervalFromTZ: a time zone "+hh:mm" or "-hh:mm" (hours 0 to 14,
// minutes 0 to 59) as a day-to-second interval.
#include <cctype>

#include "nds/standin/oci/oci_profile.h"
#include "nds/standin/oci/ocs_call.h"

namespace nds::standin::oci {
namespace {

// Reads two ASCII digits; `text` needs at least two characters, which the 6-character check in
// ParseZone ensures. For "07", out becomes 0*10+7 = 7; on a non-digit, out is left as it was.
bool TwoDigits(std::string_view text, int32_t& out) {
  if (std::isdigit(static_cast<unsigned char>(text[0])) == 0 ||
      std::isdigit(static_cast<unsigned char>(text[1])) == 0) {
    return false;
  }
  out = (text[0] - '0') * 10 + (text[1] - '0');
  return true;
}

// Writes `out` only once the whole text has passed, so a rejected zone leaves the interval
// unchanged. For "-05:30 ", the trailing space goes, hours 5 and minutes 30 are read, and the sign
// -1 gives hours -5 and minutes -30.
bool ParseZone(std::string_view text, OcsInterval& out) {
  // A zone fetched into a fixed-width buffer may come padded.
  while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.remove_suffix(1);
  if (text.size() != 6 || (text[0] != '+' && text[0] != '-') || text[3] != ':') return false;
  int32_t hours = 0, minutes = 0;
  if (!TwoDigits(text.substr(1, 2), hours) || !TwoDigits(text.substr(4, 2), minutes)) return false;
  // Caps the offset at 14:00: "+14:00" passes, while "+14:30" and "+15:00" fail.
  if (hours > 14 || minutes > 59 || (hours == 14 && minutes != 0)) return false;
  const int32_t sign = text[0] == '-' ? -1 : 1;
  out.days = 0;
  out.hours = sign * hours;
  out.minutes = sign * minutes;
  out.seconds = 0;
  out.nanoseconds = 0;
  return true;
}

}  // namespace
}  // namespace nds::standin::oci

using namespace nds::standin;
using namespace nds::standin::oci;

OCS_EXPORT sword ocs_OCIIntervalFromTZ(void* hndl, OCIError* err, const OraText* inpstring,
                                       size_t str_len, OCIInterval* result) {
  return Guarded([&]() -> sword {
    const auto error = Find<OcsError>(err, kErrorHandle);
    const auto interval = Find<OcsInterval>(result, kIntervalDescriptor);
    // The texts come in the set of the environment, given itself or
    // through a session.
    std::shared_ptr<OcsEnvironment> environment = Find<OcsEnvironment>(hndl, kEnvironmentHandle);
    // A handle that is neither an environment nor a session leaves environment null, and the call
    // fails as an invalid handle.
    if (environment == nullptr) {
      const auto session = Find<OcsSession>(hndl, kSessionHandle);
      if (session != nullptr) environment = session->environment;
    }
    if (error == nullptr || interval == nullptr || environment == nullptr) {
      return OCI_INVALID_HANDLE;
    }
    DiagList& records = error->diagnostics();
    records.Clear();
    // The length is checked before conversion; a longer text fails with "(too long)" in its record
    // instead of its own text.
    if (str_len > 64) return Fail(records, kBadTimeZone, "(too long)");
    std::string text;
    if (!TextToUtf8(*environment, inpstring, static_cast<sb4>(str_len), "inpstring", text,
                    records)) {
      return OCI_ERROR;
    }
    if (!ParseZone(text, *interval)) return Fail(records, kBadTimeZone, text);
    return OCI_SUCCESS;
  });
}
