// The answer of the calling thread's last call: SQLCODE, SQLSTATE, the
// communication area, message templates and the exceptions' items.
#include <algorithm>
#include <cstring>
#include <string_view>

#include "nds/standin/mrv/mrv_client.h"
#include "nds/standin/mrv/mrv_profile.h"
#include "nds/standin/mrv/mrvc.h"

#define MRVC_EXPORT extern "C" __attribute__((visibility("default")))

static_assert(sizeof(mrvc_diag_item) == 32 && offsetof(mrvc_diag_item, item) == 8 &&
              offsetof(mrvc_diag_item, type) == 10 && offsetof(mrvc_diag_item, length) == 12);

namespace nds::standin::mrv {
namespace {

bool IsEnd(const mrvc_diag_item& entry) {
  static constexpr mrvc_diag_item kZero{};
  return std::memcmp(&entry, &kZero, sizeof entry) == 0;
}

// Writes a text item: at most length - 1 bytes, then the terminator.
void PutText(const mrvc_diag_item& entry, std::string_view text) {
  if (entry.type != MRVC_HOST_CHAR || entry.length < 1) return;
  const std::size_t room = static_cast<std::size_t>(entry.length) - 1;
  const std::size_t n = std::min(room, text.size());
  std::memcpy(entry.data, text.data(), n);
  static_cast<char*>(entry.data)[n] = '\0';
}

void PutNumber(const mrvc_diag_item& entry, int32_t number) {
  if (entry.type != MRVC_HOST_INT || entry.length != sizeof number) return;
  std::memcpy(entry.data, &number, sizeof number);
}

}  // namespace
}  // namespace nds::standin::mrv

using namespace nds::standin;
using namespace nds::standin::mrv;

MRVC_EXPORT int32_t* Mrvc_SqlcodeAddr(void) { return &ThisThread().sqlca.sqlcode; }

MRVC_EXPORT char* Mrvc_SqlstateAddr(void) { return ThisThread().sqlstate; }

MRVC_EXPORT mrvc_sqlca* Mrvc_SqlcaAddr(void) { return &ThisThread().sqlca; }

MRVC_EXPORT int32_t Mrvc_ErrText(int32_t sqlcode, char* buffer, int32_t size, int32_t* length) {
  if (buffer == nullptr || size < 1) return -1;
  buffer[0] = '\0';
  if (length != nullptr) *length = 0;
  const char* found = TemplateOf(sqlcode);
  if (found == nullptr) return -1;
  const std::size_t n = std::min(std::strlen(found), static_cast<std::size_t>(size) - 1);
  std::memcpy(buffer, found, n);
  buffer[n] = '\0';
  if (length != nullptr) *length = static_cast<int32_t>(n);
  return 0;
}

// Reads the exceptions of the thread's last call without changing them:
// the statement items for selector -1, exception n's for 1 to the count.
// Unknown items, and any item of an exception the call did not leave, are
// left as they are.
MRVC_EXPORT void Mrvc_GetDiagnostics(int32_t version, mrvc_diag_item* items, int32_t selector) {
  if (version != MRVC_VERSION || items == nullptr) return;
  const auto records = ThisThread().records.records();
  for (const mrvc_diag_item* entry = items; !IsEnd(*entry); ++entry) {
    if (entry->data == nullptr) continue;
    if (selector == MRVC_DIAG_STATEMENT) {
      if (entry->item == MRVC_DIAG_NUMBER) PutNumber(*entry, static_cast<int32_t>(records.size()));
      continue;
    }
    if (selector < 1 || static_cast<std::size_t>(selector) > records.size()) return;
    const DiagRecord& record = records[static_cast<std::size_t>(selector) - 1];
    switch (entry->item) {
      case MRVC_DIAG_RETURNED_SQLSTATE: PutText(*entry, record.sqlstate); break;
      case MRVC_DIAG_NATIVE_CODE: PutNumber(*entry, record.native); break;
      case MRVC_DIAG_MESSAGE_TEXT: PutText(*entry, record.message); break;
      case MRVC_DIAG_MESSAGE_LENGTH:
        PutNumber(*entry, static_cast<int32_t>(record.message.size()));
        break;
      default: break;
    }
  }
}
