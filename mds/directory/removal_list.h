// The files and sequences of dropped table-set parts, removed once the
// transaction that deleted their records has committed.
//
// A removal is no part of a transaction: done inside one that then aborts,
// it would leave records that name files and sequences no longer there.
// So the table-set delete records them here, and whoever owns the
// transaction runs the list after its commit, or clears it after an abort.
// The administration frame owns one list per request; until it does, the
// caller of the delete owns it. Not shared between threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "mds/storage/ctl_dsc.h"
#include "mds/storage/storage_blocks.h"
#include "spi/mds_feedback.h"

namespace mds::directory {

// What a removal that failed left behind, for the message that names it:
// "<file name> in <directory>" or "sequence <key in hex>", cut to fit.
struct LeftOverName {
  char text[MDS_FEEDBACK_TEXT];
};

class RemovalList {
 public:
  RemovalList() = default;
  ~RemovalList();
  RemovalList(const RemovalList&) = delete;
  RemovalList& operator=(const RemovalList&) = delete;

  // Room for `more` further removals, so that recording them cannot fail
  // once the records are gone; false when the heap has none.
  bool Reserve(std::size_t more);
  // Record a closed file in `directory` (ending in '/'), and a sequence.
  // Each needs room from Reserve.
  void AddFile(const SPC_DBF& file, std::string_view directory);
  void AddSequence(const SPC_SEQ& seq);

  std::size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }

  // Runs every removal in the order recorded and empties the list. 0, or
  // the first failure (its code and detail in `fb`, the later ones
  // dropped): 1015 for a file, the sequence codes for a sequence. A file or
  // sequence already gone counts as removed. `leftOver`, when given, names
  // what the first failure left behind.
  int32_t Run(CTL_DSC* ctl, MDS_FEEDBACK* fb, LeftOverName* leftOver = nullptr);
  // Forgets every removal (the transaction was aborted).
  void Clear() { count_ = 0; }

 private:
  struct Removal;
  static void NameLeftOver(const Removal& r, LeftOverName* out);
  Removal* items_ = nullptr;
  std::size_t count_ = 0;
  std::size_t capacity_ = 0;
};

// The removals of one table-set entry: its file and, when it has one, its
// sequence. Used by the list and by the directory's discard, which removes
// at once. `directory` is the one the entry's record names; the file is
// removed in the folder TableSetDirectory gives for it.
int32_t RemoveTableSetFile(CTL_DSC* ctl, SPC_DBF* file, std::string_view directory,
                           MDS_FEEDBACK* fb);
int32_t RemoveTableSetSequence(CTL_DSC* ctl, SPC_SEQ* seq, MDS_FEEDBACK* fb);

}  // namespace mds::directory
