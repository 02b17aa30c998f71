#include "nds/sqlserver/connect_texts.h"

#include <cstring>

namespace nds::sqlserver {
namespace {

class Writer {
 public:
  Writer(char* buffer, std::size_t capacity) : buffer_(buffer), capacity_(capacity) {}
  void Put(std::string_view text) {
    for (const char c : text) Put(c);
  }
  void Put(char c) {
    if (length_ + 1 >= capacity_) {
      overflow_ = true;
      return;
    }
    buffer_[length_++] = c;
  }
  void PutValue(std::string_view value) {
    if (!NeedsBraces(value)) return Put(value);
    Put('{');
    Put(value);
    Put('}');
  }
  bool Finish() {
    buffer_[length_] = '\0';
    return !overflow_;
  }

 private:
  char* buffer_;
  std::size_t capacity_;
  std::size_t length_ = 0;
  bool overflow_ = false;
};

constexpr bool IsBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

bool Sendable(std::string_view value) {
  return value.find_first_of(";{}") == std::string_view::npos;
}

bool NeedsBraces(std::string_view value) {
  return !value.empty() && (IsBlank(value.front()) || IsBlank(value.back()));
}

ConnectTexts::~ConnectTexts() { explicit_bzero(this, sizeof *this); }

bool ConnectTexts::BuildSent() {
  if (!Sendable(uid) || !Sendable(pwd)) return false;
  Writer out(sent, sizeof sent);
  out.Put(std::string_view(cstr));
  out.Put(";UID=");
  out.PutValue(std::string_view(uid));
  out.Put(";PWD=");
  out.PutValue(std::string_view(pwd));
  out.Put(';');
  return out.Finish();
}

}  // namespace nds::sqlserver
