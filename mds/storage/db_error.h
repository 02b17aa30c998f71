// How the storage layer reports a Berkeley DB answer: the outcome a record
// operation hands upward, and the feedback-record writes every storage
// operation shares (the store's code with its detail, and the library's
// code and text through Ssm_SetDbError).
//
// Private to mds/storage. Answers are told apart by Berkeley DB's symbols,
// never by numbers, which differ between library versions.
#pragma once

#include <cstdint>
#include <string_view>

#include "mds/storage/storage.h"
#include "spi/mds_feedback.h"

namespace mds::storage {

// The outcome of a Berkeley DB return code.
Outcome OutcomeOf(int code);

inline DbAnswer AnswerOf(int code) { return DbAnswer{OutcomeOf(code), code}; }

// True for the two lock-conflict answers (deadlock, lock not granted).
bool IsLockConflict(int code);

// Records the library's code and text, then fails with `code` and `detail`:
// RCode, MdsWrn, message lines. Returns `code`.
int32_t FailDb(MDS_FEEDBACK* fb, int32_t code, int dbCode, std::string_view detail = {});

// The same for the operations that hand their code back without storing it
// in RCode: the library's code and text only. Returns `code`.
inline int32_t ReturnDb(MDS_FEEDBACK* fb, int32_t code, int dbCode) {
  Ssm_SetDbError(dbCode, fb);
  return code;
}

// Keeps the first failure of a run of steps that all go on after a failure
// (environment close): only the first one writes the feedback record.
class FirstFailure {
 public:
  FirstFailure() = default;
  // A run that follows a failure already reported: nothing more is written.
  explicit FirstFailure(int32_t reported) : code_(reported) {}

  // A failed Berkeley DB call: its code and text, then `code` with `detail`.
  void Note(MDS_FEEDBACK* fb, int32_t code, int dbCode, std::string_view detail = {});
  // A failed storage operation that recorded the library's answer itself.
  void NoteCode(MDS_FEEDBACK* fb, int32_t code);
  int32_t code() const { return code_; }

 private:
  int32_t code_ = 0;
};

}  // namespace mds::storage
