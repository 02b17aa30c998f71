// Steps the KZ4 CLI back end's command, statement and query operations
// share: statement texts in the session's character set, a client failure
// answered with the statement's diagnostics (and the converted text), and
// a prepared statement's execution with its LOB parameters streamed and
// its answer read.
#pragma once

#include <sql.h>

#include <cstdint>
#include <string_view>

#include "nds/framework/nds_layouts.h"

namespace nds::kz4cli {

// A statement text as the client gets it: the caller's UTF-8 text when the
// session's character set is UTF-8, else a converted copy (Nds_TextToLocal)
// freed when the LocalText goes, on every path.
class LocalText {
 public:
  LocalText() = default;
  ~LocalText();
  LocalText(const LocalText&) = delete;
  LocalText& operator=(const LocalText&) = delete;

  // 0, or the conversion's failure (30 or 800).
  int32_t Take(NDS_SES_DSC* ses, char* text, int32_t length, NDS_FEEDBACK* fb);

  SQLCHAR* text() const { return reinterpret_cast<SQLCHAR*>(text_); }
  int32_t length() const { return length_; }
  bool converted() const { return local_ != nullptr; }
  char* local() const { return local_; }
  int32_t size() const { return size_; }

 private:
  char* text_ = nullptr;
  char* local_ = nullptr;
  int32_t length_ = 0;
  int32_t size_ = 0;
};

// Collects the diagnostics of the handle `diagOptions` names, with the
// converted text attached while they are read when there is one, then
// answers `code` with `item`.
int32_t FailWithDiagnostics(void* dsc, NDS_FEEDBACK* fb, int32_t functionId, uint32_t diagOptions,
                            int32_t code, std::string_view item = {},
                            const LocalText* text = nullptr);

// The outcome of one execution: the client's last answer and the function
// that gave it (SQLExecute, or SQLParamData after data at execution).
struct Execution {
  SQLRETURN answer;
  int32_t functionId;
};

// SQLExecute on `stm`; when it asks for data, the row's LOB parameters are
// streamed. 0 with `*out` filled, or the code the streaming answered.
int32_t ExecuteStreaming(void* dsc, SQLHSTMT stm, uint32_t diagOptions, bool positionedUpdate,
                         NDS_FEEDBACK* fb, Execution* out);

// The native error the client gives a duplicate key.
constexpr int32_t kDuplicateKeyError = -803;

}  // namespace nds::kz4cli
