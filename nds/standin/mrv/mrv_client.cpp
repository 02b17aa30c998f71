#include "nds/standin/mrv/mrv_client.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>

#include "nds/standin/core/text_convert.h"
#include "nds/standin/mrv/mrv_profile.h"

namespace nds::standin::mrv {
namespace {

// The code sets of locales the client knows, by the part behind the ".".
struct CodeSet {
  std::string_view locale_part;
  const char* charset;
};
constexpr CodeSet kCodeSets[] = {
    {"819", "ISO-8859-1"},   {"8859-1", "ISO-8859-1"}, {"912", "ISO-8859-2"},
    {"8859-2", "ISO-8859-2"}, {"1252", "windows-1252"}, {"utf8", "UTF-8"},
    {"57372", "UTF-8"},      {"932", "Shift_JIS"},     {"sjis-s", "Shift_JIS"},
};

struct Environment {
  std::mutex mutex;
  std::map<std::string, std::string, std::less<>> settings;            // guarded by mutex
  struct Charsets {
    std::string client;
    std::string database;
  };
  std::map<const Connection*, Charsets> charsets;                       // guarded by mutex
};

Environment& Env() {
  static Environment environment;
  return environment;
}

// The "%s" argument a record's message was made with: the message less
// the template's text before and after its "%s"; empty when the template
// has none or the message does not fit it.
std::string_view DetailOf(const DiagRecord& record) {
  const char* pattern = TemplateOf(record.native);
  if (pattern == nullptr) return {};
  const std::string_view templ(pattern);
  const std::size_t at = templ.find("%s");
  if (at == std::string_view::npos) return {};
  const std::string_view before = templ.substr(0, at);
  const std::string_view after = templ.substr(at + 2);
  const std::string_view message(record.message);
  if (message.size() < before.size() + after.size() || !message.starts_with(before) ||
      !message.ends_with(after)) {
    return {};
  }
  return message.substr(before.size(), message.size() - before.size() - after.size());
}

void PutBlankPadded(char* field, std::size_t size, std::string_view text) {
  std::memset(field, 0, size);
  std::memcpy(field, text.data(), std::min(size, text.size()));
}

}  // namespace

ConnectionSet& Connections() {
  static ConnectionSet set(MrvProfile());
  return set;
}

std::string Setting(std::string_view name, std::string_view fallback) {
  Environment& env = Env();
  std::lock_guard lock(env.mutex);
  const auto found = env.settings.find(name);
  return found == env.settings.end() ? std::string(fallback) : found->second;
}

void PutSetting(std::string_view name, std::string_view value) {
  Environment& env = Env();
  std::lock_guard lock(env.mutex);
  env.settings.insert_or_assign(std::string(name), std::string(value));
}

std::string CharsetOfLocale(std::string_view locale) {
  const std::size_t dot = locale.find('.');
  if (dot == std::string_view::npos) return {};
  const std::string_view part = locale.substr(dot + 1);
  for (const CodeSet& set : kCodeSets) {
    if (set.locale_part == part) return set.charset;
  }
  return {};
}

void SetConnectionCharsets(const Connection* connection, std::string client,
                           std::string database) {
  Environment& env = Env();
  std::lock_guard lock(env.mutex);
  env.charsets.insert_or_assign(connection,
                                Environment::Charsets{std::move(client), std::move(database)});
}

std::string ConnectionCharset(const Connection* connection) {
  Environment& env = Env();
  std::lock_guard lock(env.mutex);
  const auto found = env.charsets.find(connection);
  return found == env.charsets.end() ? std::string("ISO-8859-1") : found->second.client;
}

bool FitsDatabaseCharset(const Connection& connection, std::string_view text,
                         std::string_view what, DiagList& out) {
  std::string database;
  {
    Environment& env = Env();
    std::lock_guard lock(env.mutex);
    const auto found = env.charsets.find(&connection);
    if (found != env.charsets.end()) database = found->second.database;
  }
  TextConverter converter;
  std::string converted;
  if (!converter.Open(database)) {
    out.Add(MakeRecord(MrvProfile().unknown_charset, database));
    return false;
  }
  if (converter.passes_through() || converter.FromUtf8(text, converted)) return true;
  out.Add(MakeRecord(MrvProfile().conversion_error,
                     std::string(what) + " holds a character the database's code set lacks"));
  return false;
}

bool HostTextFitsDatabase(const Connection& connection, std::span<const char> text, DiagList& out) {
  TextConverter converter;
  std::string utf8;
  const std::string charset = ConnectionCharset(&connection);
  if (!converter.Open(charset)) {
    out.Add(MakeRecord(MrvProfile().unknown_charset, charset));
    return false;
  }
  if (!converter.ToUtf8(text, utf8)) {
    out.Add(MakeRecord(MrvProfile().conversion_error, "a host variable"));
    return false;
  }
  return FitsDatabaseCharset(connection, utf8, "a host variable", out);
}

void ForgetConnection(const Connection* connection) {
  Environment& env = Env();
  std::lock_guard lock(env.mutex);
  env.charsets.erase(connection);
}

DoubleQuoteRule DelimidentRule() {
  const std::string value = Setting("DELIMIDENT", "");
  return value == "y" || value == "Y" ? DoubleQuoteRule::kIdentifier : DoubleQuoteRule::kString;
}

ThreadAnswer& ThisThread() {
  thread_local ThreadAnswer answer;
  return answer;
}

void SetAnswer(ThreadAnswer& answer, std::string_view origin, Outcome outcome,
               const CallNotes& notes) {
  mrvc_sqlca& sqlca = answer.sqlca;
  sqlca = mrvc_sqlca{};
  std::memset(sqlca.sqlwarn, ' ', sizeof sqlca.sqlwarn);
  PutBlankPadded(sqlca.sqlerrp, sizeof sqlca.sqlerrp, origin);
  const auto records = answer.records.records();
  const DiagRecord* main_error = nullptr;
  bool cut = false;
  bool warned = false;
  for (const DiagRecord& record : records) {
    if (record.severity == Severity::kError && main_error == nullptr) main_error = &record;
    if (record.severity == Severity::kWarning) {
      warned = true;
      if (std::string_view(record.sqlstate) == "01004") cut = true;
    }
  }
  std::string_view state = "00000";
  if (outcome == Outcome::kFailure) {
    if (main_error == nullptr) {
      answer.records.Add(MakeRecord(MrvProfile().unmapped_failure, "the call failed"));
      main_error = &answer.records.records().back();
    }
    sqlca.sqlcode = main_error->native;
    state = main_error->sqlstate;
    const std::string_view detail = DetailOf(*main_error);
    if (!detail.empty()) {
      std::memcpy(sqlca.sqlerrm, detail.data(), std::min(detail.size(), sizeof sqlca.sqlerrm));
    }
    const auto all = answer.records.records();
    if (all.size() > 1) sqlca.sqlerrd[1] = all[1].native;
    if (main_error->position >= 0) sqlca.sqlerrd[4] = main_error->position + 1;
  } else if (notes.not_found) {
    sqlca.sqlcode = MRVC_SQLCODE_NOT_FOUND;
    state = "02000";
  } else if (warned) {
    for (const DiagRecord& record : records) {
      if (record.severity == Severity::kWarning) {
        state = record.sqlstate;
        break;
      }
    }
  }
  sqlca.sqlerrd[2] = static_cast<int32_t>(std::clamp<int64_t>(notes.rows, 0, INT32_MAX));
  if (cut || notes.logged) sqlca.sqlwarn[1] = 'W';
  if (notes.ansi) sqlca.sqlwarn[2] = 'W';
  if (warned || cut || notes.logged || notes.ansi) sqlca.sqlwarn[0] = 'W';
  std::memcpy(answer.sqlstate, state.data(), std::min<std::size_t>(state.size(), 5));
  answer.sqlstate[5] = '\0';
}

std::shared_ptr<Connection> CurrentOrRecord(DiagList& out) {
  std::shared_ptr<Connection> current = Connections().Current();
  if (current == nullptr) out.Add(MakeRecord(kNoCurrentConnectionCode));
  return current;
}

}  // namespace nds::standin::mrv
