#include "nds/standin/kz4/kzs_handles.h"

#include <charconv>
#include <cstdlib>

#include "nds/standin/core/directory.h"
#include "nds/standin/kz4/kz4_profile.h"

namespace nds::standin::kz4 {
namespace {

bool ParseNumber(std::string_view text, int32_t& out) {
  if (text.empty()) return false;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
  return error == std::errc{} && end == text.data() + text.size() && out >= 0 && out < 1000;
}

int32_t CodepageFromProcess() {
  const char* value = std::getenv(KZS_CODEPAGE_VARIABLE);
  int32_t ccsid = 0;
  if (value == nullptr) return kDefaultCodepage;
  const std::string_view text(value);
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), ccsid);
  return error == std::errc{} && end == text.data() + text.size() && ccsid > 0 ? ccsid
                                                                               : kDefaultCodepage;
}

}  // namespace

int32_t ClientLevelOf(std::string_view version_text) {
  const auto first = version_text.find('.');
  if (first == std::string_view::npos) return 0;
  const auto second = version_text.find('.', first + 1);
  if (second == std::string_view::npos) return 0;
  int32_t version = 0, release = 0, modification = 0;
  if (!ParseNumber(version_text.substr(0, first), version) ||
      !ParseNumber(version_text.substr(first + 1, second - first - 1), release) ||
      !ParseNumber(version_text.substr(second + 1), modification)) {
    return 0;
  }
  return version * 1000000 + release * 1000 + modification;
}

KzsEnvironment::KzsEnvironment()
    : Handle(kEnvironmentHandle), process_codepage_(CodepageFromProcess()) {
  // A directory that cannot be read leaves the version unknown: the
  // version probe then fails, as a client without its catalogue does.
  DirectoryRead read = ReadDirectory(Kz4Profile().directory_variable);
  if (read.directory) version_text_ = read.directory->settings.version;
  client_level_ = ClientLevelOf(version_text_);
}

KzsConnection::KzsConnection(std::shared_ptr<KzsEnvironment> environment)
    : Connection(Kz4Profile()), environment_(std::move(environment)) {}

std::string CharsetOfCcsid(int32_t ccsid) {
  return ccsid == kDefaultCodepage ? std::string("UTF-8") : "ibm-" + std::to_string(ccsid);
}

}  // namespace nds::standin::kz4
