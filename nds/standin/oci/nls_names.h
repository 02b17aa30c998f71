// The character sets this client knows: each one's IANA name (which ICU
// also takes), its own name and its number. A name or number the table
// lacks is a character set the client does not know.
#pragma once

#include <cstdint>
#include <string_view>

namespace nds::standin::oci {

struct NlsCharset {
  std::string_view iana;
  std::string_view oracle;
  uint16_t id;
};

// Matches the IANA name without regard to case, the client's own name
// exactly (it is upper case).
const NlsCharset* CharsetByIana(std::string_view iana);
const NlsCharset* CharsetByName(std::string_view oracle);
const NlsCharset* CharsetById(uint16_t id);

}  // namespace nds::standin::oci
