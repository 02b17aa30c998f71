/*
 * Writes details into a feedback record and turns RCode, the detail and WCode into message lines.
 * The failure helpers first put the detail into MdsWrn and then call Report, which stores RCode
 * and, for a nonzero code, runs Mds_ErrText. Mds_ErrText reads MdsWrn, writes MdsTxt, then empties
 * MdsWrn or fills it with the warning line, so the detail must be in place before the code is
 * reported. PrefixDetail recovers an earlier detail from MdsTxt, since MdsWrn no longer holds it.
 */
#include "spi/feedback.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace spi {
namespace {

constexpr std::size_t kMaxLine = MDS_FEEDBACK_TEXT - 1;  // 95 characters

// Copies `text` into a 96-byte field, cut to 95 characters, NUL-terminated.
void CopyText(char (&field)[MDS_FEEDBACK_TEXT], std::string_view text) {
  const std::size_t n = std::min(text.size(), kMaxLine);
  if (n != 0) std::memcpy(field, text.data(), n);  // an empty view may hold no pointer
  field[n] = '\0';
}

void FormatText(char (&field)[MDS_FEEDBACK_TEXT], const char* format, va_list args) {
  // vsnprintf cuts at the field's size and always terminates.
  std::vsnprintf(field, sizeof field, format, args);
}

// The length snprintf wrote, whatever it answered.
std::size_t LineLength(int n, std::size_t capacity) {
  // snprintf answers the length it would have written: a negative answer counts as nothing and a
  // longer one is capped, so 300 in a 192-byte buffer gives 191.
  return n < 0 ? 0 : std::min(static_cast<std::size_t>(n), capacity - 1);
}

std::string_view FieldText(const char (&field)[MDS_FEEDBACK_TEXT]) {
  // strnlen keeps the read inside the 96 bytes even when the field holds no NUL.
  return {field, strnlen(field, sizeof field)};
}

}  // namespace

void SetDetail(MDS_FEEDBACK* fb, std::string_view detail) { CopyText(fb->MdsWrn, detail); }

void SetDetailF(MDS_FEEDBACK* fb, const char* format, ...) {
  va_list args;
  va_start(args, format);
  FormatText(fb->MdsWrn, format, args);
  va_end(args);
}

void SetIntText(MDS_FEEDBACK* fb, std::string_view text) { CopyText(fb->IntTxt, text); }

void SetIntTextF(MDS_FEEDBACK* fb, const char* format, ...) {
  va_list args;
  va_start(args, format);
  FormatText(fb->IntTxt, format, args);
  va_end(args);
}

int32_t Report(MDS_FEEDBACK* fb, int32_t code) {
  fb->RCode = code;
  if (code != MDS_RET_OK) Mds_ErrText(fb);
  return code;
}

int32_t Fail(MDS_FEEDBACK* fb, int32_t code, std::string_view detail) {
  // With an empty detail CopyText still writes the NUL at position 0, so a stale detail left in
  // MdsWrn never reaches the line.
  SetDetail(fb, detail);
  return Report(fb, code);
}

int32_t FailF(MDS_FEEDBACK* fb, int32_t code, const char* format, ...) {
  va_list args;
  va_start(args, format);
  FormatText(fb->MdsWrn, format, args);
  va_end(args);
  return Report(fb, code);
}

int32_t PrefixDetail(MDS_FEEDBACK* fb, std::string_view prefix) {
  // The lines keep no detail field of their own: the detail is what follows
  // the code's text in MdsTxt, in parentheses.
  const MDS_ERR_ROW& row = FindErrRow(fb->RCode);
  char head[2 * MDS_FEEDBACK_TEXT];
  // The head is formed exactly as Mds_ErrText forms a line with a detail, up to the opening
  // parenthesis. A line built without a detail lacks the " (", so it yields no detail and the
  // prefix stands alone.
  const int n = std::snprintf(head, sizeof head, "%s(%d)  %s (", row.name, fb->RCode, row.text);
  const std::string_view headText{head, LineLength(n, sizeof head)};
  std::string_view line = FieldText(fb->MdsTxt);
  std::string_view detail;
  if (line.starts_with(headText)) {
    detail = line.substr(headText.size());
    // A detail cut at the 95th character has lost its closing parenthesis and is kept as far as it
    // was shown.
    if (detail.ends_with(')')) detail.remove_suffix(1);
  }
  char joined[2 * MDS_FEEDBACK_TEXT];
  const int m = detail.empty()
                    ? std::snprintf(joined, sizeof joined, "%.*s", static_cast<int>(prefix.size()),
                                    prefix.data())
                    : std::snprintf(joined, sizeof joined, "%.*s %.*s",
                                    static_cast<int>(prefix.size()), prefix.data(),
                                    static_cast<int>(detail.size()), detail.data());
  return Fail(fb, fb->RCode, {joined, LineLength(m, sizeof joined)});
}

int32_t Warn(MDS_FEEDBACK* fb, int32_t reason) {
  // WCode must be set before Report, because Mds_ErrText reads it when RCode is 1.
  fb->WCode = reason;
  return Report(fb, MDS_RET_WARN);
}

int32_t FailKeepingWarning(MDS_FEEDBACK* fb, int32_t code, int32_t reason,
                           std::string_view detail) {
  // Mds_ErrText builds the warning line only for RCode 1, so MdsWrn ends empty here and the reason
  // survives in WCode alone.
  fb->WCode = reason;
  return Fail(fb, code, detail);
}

int32_t ReportIfAny(MDS_FEEDBACK* fb, int32_t code, std::string_view detail) {
  if (fb == nullptr) return code;
  return code == MDS_RET_OK ? Report(fb, code) : Fail(fb, code, detail);
}

int32_t FailIfAnyF(MDS_FEEDBACK* fb, int32_t code, const char* format, ...) {
  if (fb == nullptr) return code;
  va_list args;
  va_start(args, format);
  FormatText(fb->MdsWrn, format, args);
  va_end(args);
  return Report(fb, code);
}

int32_t StoreFailureIfAnyF(MDS_FEEDBACK* fb, int32_t code, const char* format, ...) {
  if (fb == nullptr) return code;
  va_list args;
  va_start(args, format);
  FormatText(fb->MdsWrn, format, args);
  va_end(args);
  // MdsWrn keeps the detail and MdsTxt is not touched, so the caller's own later Mds_ErrText can
  // still show the detail.
  return StoreCode(fb, code);
}

}  // namespace spi

extern "C" void Mds_ErrText(MDS_FEEDBACK* fb) {
  using namespace spi;
  // Large enough for the longest name, text and a full detail together, so
  // the line is formed whole before it is cut.
  char line[2 * MDS_FEEDBACK_TEXT + 128];

  const MDS_ERR_ROW& row = FindErrRow(fb->RCode);
  const std::string_view detail = FieldText(fb->MdsWrn);
  int n;
  if (!detail.empty()) {
    n = std::snprintf(line, sizeof line, "%s(%d)  %s (%.*s)", row.name, fb->RCode, row.text,
                      static_cast<int>(detail.size()), detail.data());
  } else {
    n = std::snprintf(line, sizeof line, "%s(%d)  %s", row.name, fb->RCode, row.text);
  }
  // The whole line is formed before it is cut to 95 characters, so a long detail loses its closing
  // parenthesis, never the code's name.
  CopyText(fb->MdsTxt, {line, LineLength(n, sizeof line)});
  // MdsWrn is emptied once its detail is used, so it stays empty unless RCode is 1 with a positive
  // WCode.
  fb->MdsWrn[0] = '\0';

  if (fb->RCode == MDS_RET_WARN && fb->WCode > 0) {
    const MDS_ERR_ROW& warn = FindWarnRow(fb->WCode);
    n = std::snprintf(line, sizeof line, "%s(%d)  %s", warn.name, fb->WCode, warn.text);
    CopyText(fb->MdsWrn, {line, LineLength(n, sizeof line)});
  }
}
