#include "jnr/secret_mask.h"

#include <algorithm>
#include <cctype>

namespace jnr {
namespace {

bool IsBlank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

bool IsSecretKey(std::string_view key) {
  // White space around the key (a tab or a line break too) does not change
  // the attribute it names: the driver manager skips it.
  while (!key.empty() && IsBlank(key.front())) key.remove_prefix(1);
  while (!key.empty() && IsBlank(key.back())) key.remove_suffix(1);
  const auto same = [&](std::string_view want) {
    return key.size() == want.size() &&
           std::equal(key.begin(), key.end(), want.begin(), [](char a, char b) {
             return std::toupper(static_cast<unsigned char>(a)) == b;
           });
  };
  return same("PWD") || same("PASSWORD");
}

// The end of the value that starts at `at`: a braced value ends after its
// closing brace ("}}" is a brace inside it), any other at the next ';'.
std::size_t ValueEnd(std::string_view s, std::size_t at) {
  std::size_t i = at;
  while (i < s.size() && s[i] == ' ') ++i;
  if (i < s.size() && s[i] == '{') {
    for (++i; i < s.size(); ++i) {
      if (s[i] != '}') continue;
      if (i + 1 < s.size() && s[i + 1] == '}') {
        ++i;
        continue;
      }
      return i + 1;
    }
    return s.size();
  }
  const std::size_t semi = s.find(';', at);
  return semi == std::string_view::npos ? s.size() : semi;
}

// The end of a secret whose value ends at `end`: the pieces after it that
// hold no '=' are no attribute the driver manager reads (it drops them, or
// takes them into the next key), so they are most likely the rest of a
// secret that holds a ';', and are masked with it.
std::size_t SecretEnd(std::string_view s, std::size_t end) {
  while (end < s.size() && s[end] == ';') {
    const std::size_t next = s.find(';', end + 1);
    const std::size_t stop = next == std::string_view::npos ? s.size() : next;
    const std::string_view piece = s.substr(end + 1, stop - end - 1);
    if (piece.empty() || piece.find('=') != std::string_view::npos) break;
    end = stop;
  }
  return end;
}

}  // namespace

std::string MaskConnectSecrets(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::size_t at = 0;
  while (at < s.size()) {
    const std::size_t eq = s.find('=', at);
    const std::size_t semi = s.find(';', at);
    if (eq == std::string_view::npos || (semi != std::string_view::npos && semi < eq)) {
      // An attribute without a value: kept as written.
      const std::size_t end = semi == std::string_view::npos ? s.size() : semi + 1;
      out.append(s.substr(at, end - at));
      at = end;
      continue;
    }
    std::size_t end = ValueEnd(s, eq + 1);
    out.append(s.substr(at, eq + 1 - at));
    if (IsSecretKey(s.substr(at, eq - at))) {
      out.append(kSuppressed);
      end = SecretEnd(s, end);
    } else {
      out.append(s.substr(eq + 1, end - eq - 1));
    }
    at = end;
    // The separator after a braced value, if any.
    if (at < s.size() && s[at] == ';') {
      out.push_back(';');
      ++at;
    }
  }
  return out;
}

}  // namespace jnr
