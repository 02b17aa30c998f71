#include "mds/session/option_string.h"

#include <array>
#include <cstring>
#include <string_view>

#include "mds/instance/entry_list.h"
#include "mds/session/ses_dsc.h"
#include "spi/feedback.h"
#include "spi/return_codes.h"

namespace {

enum class OptionType : uint8_t { kText, kSwitch };
constexpr uint8_t kRequired = 0x1;
constexpr uint8_t kNeedsPartner = 0x2;

struct OptionKey {
  std::string_view key;
  OptionType type;
  uint8_t rules;
  int8_t partner;  // row of the key this one needs, -1 for none
  int8_t slot;     // switch: its byte in SES_DSC::switches
};

constexpr int kJdiagRow = 9;

// In table order, which is also the order of the final checks.
constexpr std::array<OptionKey, MDS_SES_OPTION_ENTRIES> kKeys = {{
    {"wqlmds:", OptionType::kText, kRequired, -1, -1},
    {"s01:", OptionType::kSwitch, 0, -1, 0},
    {"s02:", OptionType::kSwitch, 0, -1, 1},
    {"s03:", OptionType::kSwitch, 0, -1, 2},
    {"s04:", OptionType::kSwitch, 0, -1, 3},
    {"s05:", OptionType::kSwitch, 0, -1, 4},
    {"s06:", OptionType::kSwitch, 0, -1, 5},
    {"s07:", OptionType::kSwitch, 0, -1, 6},
    {"s08:", OptionType::kSwitch, 0, -1, 7},
    {"jdiag:", OptionType::kSwitch, 0, -1, 8},
    {"d01:", OptionType::kSwitch, kNeedsPartner, kJdiagRow, 9},
    {"d02:", OptionType::kSwitch, kNeedsPartner, kJdiagRow, 10},
}};
static_assert(kKeys[kJdiagRow].key == "jdiag:");

// Key status: 0 not given, 1 given and good, 2 given with a bad value.
constexpr uint8_t kGiven = 1;
constexpr uint8_t kBad = 2;

struct SwitchWord {
  std::string_view word;
  uint8_t value;
};
constexpr std::array<SwitchWord, 2> kSwitchWords = {{{"true", 1}, {"false", 0}}};

uint8_t Store(SES_DSC& ses, const OptionKey& row, std::string_view value) {
  if (row.type == OptionType::kText) {
    if (value.empty() || value.size() > mds::directory::kContainerNameMax) return kBad;
    std::memset(ses.containerName, 0, sizeof ses.containerName);
    std::memcpy(ses.containerName, value.data(), value.size());
    ses.containerNameLength = static_cast<uint16_t>(value.size());
    return kGiven;
  }
  // A word matches the value's leading characters; what follows it is not
  // looked at ("trueish" is true).
  for (const SwitchWord& w : kSwitchWords) {
    if (value.starts_with(w.word)) {
      ses.switches[row.slot] = w.value;
      return kGiven;
    }
  }
  return kBad;
}

int32_t CheckRules(const std::array<uint8_t, kKeys.size()>& status, MDS_FEEDBACK* fb) {
  for (std::size_t i = 0; i < kKeys.size(); ++i) {
    const OptionKey& row = kKeys[i];
    const uint8_t s = status[i];
    int32_t rc = MDS_RET_OK;
    if ((row.rules & kRequired) != 0 && s == 0) {
      rc = MDS_RET_IVL_URIREQ;
    } else if ((row.rules & kNeedsPartner) != 0 && s != 0 && status[row.partner] == 0) {
      rc = MDS_RET_IVL_URIPIM;
    } else if (s == kBad) {
      rc = MDS_RET_IVL_URIFMT;
    }
    if (rc != MDS_RET_OK) return spi::Fail(fb, rc, row.key);
  }
  return MDS_RET_OK;
}

void ClearOptions(SES_DSC& ses) {
  std::memset(ses.switches, 0, sizeof ses.switches);
  std::memset(ses.containerName, 0, sizeof ses.containerName);
  ses.containerNameLength = 0;
}

}  // namespace

int32_t Mds_SesOptParse(SES_DSC* ses, uint16_t length, const char* text, MDS_FEEDBACK* fb) {
  ClearOptions(*ses);
  if (text == nullptr || length < MDS_SES_OPTIONS_MIN || length > MDS_SES_OPTIONS_MAX) {
    return spi::Fail(fb, MDS_RET_IVL_URI);
  }
  // The work area holds one entry per key; a longer list is refused whole
  // rather than cut, so no entry is stored past the table.
  std::array<std::string_view, MDS_SES_OPTION_ENTRIES> entries;
  const int count = mds::instance::CutEntries(std::string_view(text, length), entries);
  if (count == 0) return spi::Fail(fb, MDS_RET_IVL_URIEMP);
  if (count > MDS_SES_OPTION_ENTRIES) {
    return spi::FailF(fb, MDS_RET_IVL_URIFMT, "Entries=%d", count);
  }

  // A key given twice: the later entry decides. An unknown key is ignored.
  std::array<uint8_t, kKeys.size()> status{};
  for (int e = 0; e < count; ++e) {
    for (std::size_t i = 0; i < kKeys.size(); ++i) {
      if (!entries[e].starts_with(kKeys[i].key)) continue;
      status[i] = Store(*ses, kKeys[i], entries[e].substr(kKeys[i].key.size()));
      break;
    }
  }
  const int32_t rc = CheckRules(status, fb);
  if (rc != MDS_RET_OK) ClearOptions(*ses);
  return rc;
}
