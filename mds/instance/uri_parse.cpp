#include "mds/instance/uri_parse.h"

#include <array>
#include <string_view>

#include "mds/instance/ctl_text.h"
#include "mds/instance/entry_list.h"
#include "mds/instance/instance_paths.h"
#include "mds/storage/ctl_dsc.h"
#include "spi/feedback.h"
#include "spi/return_codes.h"

namespace {

using mds::instance::AssignText;
using mds::instance::CtlTextRef;
using mds::instance::TextRef;
using mds::instance::WipeText;

// A word an enumerated key accepts and the byte stored for it.
struct UriWord {
  std::string_view word;
  uint8_t value;
};

constexpr std::array<UriWord, 9> kWords = {{
    {"true", 1}, {"false", 0},                 // 0-1: every boolean key
    {"vrt", CTL_MODE_VIRTUAL},                 // 2-4: mdscre=
    {"prv", CTL_MODE_PRIVATE},                 // 3-4: mdsacc=
    {"shr", CTL_MODE_SHARED},
    {"mem", 1}, {"dsk", 2},                    // 5-6: opt=
    {"drv", 1}, {"sec", 2},                    // 7-8: frm=
}};

enum class UriType : uint8_t { kEnum = 1, kText = 2 };
constexpr uint8_t kRequired = 0x1;
constexpr uint8_t kPair = 0x2;      // exactly one of the key and its partner
constexpr uint8_t kExcludes = 0x4;  // not both (no key uses it)
constexpr uint8_t kNeeds = 0x8;     // given only with the partner

struct UriKey {
  uint16_t partner;  // 1-based id of the partner key, 0 for none
  std::string_view key;
  UriType type;
  uint8_t rules;
  uint8_t CTL_DSC::*byte;          // enum target
  CtlTextRef (*text)(CTL_DSC&);    // text target
  uint16_t low, high;              // text: length range; enum: rows [low, high) of kWords
};

constexpr uint16_t kNone = 0;

// In table order, which is also the order of the final checks; a key's id
// is its position plus one.
constexpr std::array<UriKey, 14> kKeys = {{
    {2, "mdscre=", UriType::kEnum, kPair, &CTL_DSC::creMode, nullptr, 2, 5},
    {1, "mdsacc=", UriType::kEnum, kPair, &CTL_DSC::accMode, nullptr, 3, 5},
    {1, "onm=", UriType::kText, kNeeds, nullptr, [](CTL_DSC& c) { return TextRef(c.onm); }, 1, 32},
    {1, "lnm=", UriType::kText, kNeeds, nullptr, [](CTL_DSC& c) { return TextRef(c.lnm); }, 1, 32},
    {kNone, "loc=", UriType::kText, kRequired, nullptr, [](CTL_DSC& c) { return TextRef(c.loc); }, 2, 256},
    {1, "ddr=", UriType::kText, kNeeds, nullptr, [](CTL_DSC& c) { return TextRef(c.ddr); }, 2, 256},
    {1, "frm=", UriType::kEnum, kNeeds, &CTL_DSC::frm, nullptr, 7, 9},
    {1, "opt=", UriType::kEnum, kNeeds, &CTL_DSC::opt, nullptr, 5, 7},
    {10, "enc=", UriType::kEnum, kNeeds, &CTL_DSC::enc, nullptr, 0, 2},
    {9, "epw=", UriType::kText, kNeeds, nullptr, [](CTL_DSC& c) { return TextRef(c.epw); }, 8, 48},
    {kNone, "jspec=", UriType::kEnum, 0, &CTL_DSC::jspec, nullptr, 0, 2},
    {11, "txn=", UriType::kEnum, kNeeds, &CTL_DSC::txn, nullptr, 0, 2},
    {11, "cmp=", UriType::kEnum, kNeeds, &CTL_DSC::cmp, nullptr, 0, 2},
    {11, "uld=", UriType::kEnum, kNeeds, &CTL_DSC::uld, nullptr, 0, 2},
}};
static_assert(kKeys.size() == MDS_URI_MAX_ENTRIES);

// Key status: 0 not given, 1 given and good, or why its value is bad.
constexpr uint8_t kGiven = 1;
constexpr uint8_t kBadLength = 0x80;
constexpr uint8_t kBadWord = 0x81;

// Stores one entry's value for `row`; answers the key's new status.
uint8_t Store(CTL_DSC& ctl, const UriKey& row, std::string_view value) {
  if (row.type == UriType::kText) {
    if (value.size() < row.low || value.size() > row.high) return kBadLength;
    AssignText(row.text(ctl), value);
    return kGiven;
  }
  // A word matches the value's leading characters; what follows it is not
  // looked at ("shrX" is "shr").
  for (uint16_t w = row.low; w < row.high; ++w) {
    if (value.starts_with(kWords[w].word)) {
      ctl.*row.byte = kWords[w].value;
      return kGiven;
    }
  }
  return kBadWord;
}

// The first rule of the key table that the given keys break, or 0.
int32_t CheckRules(const std::array<uint8_t, kKeys.size()>& status, MDS_FEEDBACK* fb) {
  for (std::size_t i = 0; i < kKeys.size(); ++i) {
    const UriKey& row = kKeys[i];
    const uint8_t s = status[i];
    const uint8_t p = row.partner == kNone ? 0 : status[row.partner - 1];
    int32_t rc = MDS_RET_OK;
    if ((row.rules & kPair) && s == 0 && p == 0) {
      rc = MDS_RET_IVL_URIREQ;
    } else if ((row.rules & kPair) && s != 0 && p != 0) {
      rc = MDS_RET_IVL_URINIM;
    } else if ((row.rules & kRequired) && s == 0) {
      rc = MDS_RET_IVL_URIREQ;
    } else if ((row.rules & kNeeds) && s != 0 && p == 0) {
      rc = MDS_RET_IVL_URIPIM;
    } else if ((row.rules & kExcludes) && s != 0 && p != 0) {
      rc = MDS_RET_IVL_URINIM;
    } else if (s != 0 && s != kGiven) {
      rc = MDS_RET_IVL_URIFMT;
    }
    if (rc != MDS_RET_OK) return spi::Fail(fb, rc, row.key);
  }
  return MDS_RET_OK;
}

int32_t Parse(CTL_DSC& ctl, std::string_view text, MDS_FEEDBACK* fb) {
  std::array<std::string_view, MDS_URI_MAX_ENTRIES> entries;
  const int count = mds::instance::CutEntries(text, entries);
  if (count == 0) return spi::Fail(fb, MDS_RET_IVL_URIEMP);
  if (count > MDS_URI_MAX_ENTRIES) return spi::FailF(fb, MDS_RET_IVL_URIFMT, "Entries=%d", count);

  for (const UriKey& row : kKeys) {
    if (row.type == UriType::kText) {
      WipeText(row.text(ctl));
    } else {
      ctl.*row.byte = 0;
    }
  }
  // A key given twice: the later entry decides.
  std::array<uint8_t, kKeys.size()> status{};
  for (int e = 0; e < count; ++e) {
    const std::string_view entry = entries[e];
    for (std::size_t i = 0; i < kKeys.size(); ++i) {
      if (!entry.starts_with(kKeys[i].key)) continue;
      status[i] = Store(ctl, kKeys[i], entry.substr(kKeys[i].key.size()));
      break;
    }
  }

  int32_t rc = CheckRules(status, fb);
  if (rc != MDS_RET_OK) return rc;
  rc = mds::instance::CompletePath(ctl.loc, "loc=", fb);
  if (rc == MDS_RET_OK && ctl.ddr.length != 0) {
    rc = mds::instance::CompletePath(ctl.ddr, "ddr=", fb);
  }
  return rc;
}

}  // namespace

int32_t Mds_UriParse(CTL_DSC* ctl, int16_t length, const char* uri, MDS_FEEDBACK* fb) {
  if (uri == nullptr || length < 1 || length > MDS_URI_MAX_LENGTH) {
    return spi::Fail(fb, MDS_RET_IVL_URI);
  }
  const int32_t rc = Parse(*ctl, std::string_view(uri, static_cast<std::size_t>(length)), fb);
  // A start that fails here goes no further: the password has no use left.
  if (rc != MDS_RET_OK) WipeText(TextRef(ctl->epw));
  return rc;
}
