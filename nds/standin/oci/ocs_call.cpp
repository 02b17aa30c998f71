#include "nds/standin/oci/ocs_call.h"

#include "nds/standin/core/text_convert.h"
#include "nds/standin/oci/oci_profile.h"

namespace nds::standin::oci {

sword ReturnOf(Outcome outcome) {
  switch (outcome) {
    case Outcome::kSuccess: return OCI_SUCCESS;
    case Outcome::kSuccessWithInfo: return OCI_SUCCESS_WITH_INFO;
    default: return OCI_ERROR;
  }
}

sword Fail(DiagList& records, const ClientCode& code, std::string_view detail) {
  records.Add(MakeRecord(code, detail));
  return OCI_ERROR;
}

bool TextToUtf8(const OcsEnvironment& environment, const OraText* text, sb4 length,
                std::string_view name, std::string& out, DiagList& records) {
  if (length < 0 || (text == nullptr && length > 0)) {
    Fail(records, kBadArgument, name);
    return false;
  }
  const std::span<const char> bytes(reinterpret_cast<const char*>(text),
                                    static_cast<std::size_t>(length));
  TextConverter converter;
  if (!converter.Open(environment.charset())) {
    Fail(records, kUnknownCharsetName, environment.charset());
    return false;
  }
  if (converter.passes_through()) {
    out.reserve(bytes.size());
    out.assign(bytes.data(), bytes.size());
    return true;
  }
  out.reserve(bytes.size() * 4 + 8);  // the room the conversion asks for
  if (!converter.ToUtf8(bytes, out)) {
    Fail(records, OciProfile().conversion_error, name);
    return false;
  }
  return true;
}

}  // namespace nds::standin::oci
