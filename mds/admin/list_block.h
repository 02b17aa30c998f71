// The block every administration list hands out: the list header, `count`
// entries right behind it, then the texts the entries point at, in one
// zeroed C-heap allocation that the caller releases with free().
//
// Used by the container, table and table-set lists, which size the block
// by the entries they are about to write and the texts of those entries.
#pragma once

#include <cstddef>

#include "mds/admin/adm_frame.h"
#include "mds/admin/block_texts.h"
#include "mds/admin/dsc_blocks.h"

namespace mds::admin {

// The header filled (FMTID, count, list time, entries null when `count` is
// 0); null when the heap has no room.
MDS_LST_HDR* NewList(FMTID fmtid, std::size_t count, std::size_t entrySize, std::size_t texts);

template <typename Entry>
Entry* EntriesOf(MDS_LST_HDR* list) {
  return reinterpret_cast<Entry*>(list + 1);
}

// The text area behind the entries.
template <typename Entry>
TextArea TextsOf(MDS_LST_HDR* list) {
  return TextArea(reinterpret_cast<char*>(EntriesOf<Entry>(list) + list->count));
}

// A list request: it keeps the list its last attempt made and hands it
// over once the request has succeeded (a failed request leaves the
// caller's pointer null and frees the list).
class ListWork : public AdminWork {
 public:
  ~ListWork() { FreeList(); }
  // The caller's result pointer is cleared before any check.
  static void Clear(MDS_LST_HDR** out) {
    if (out != nullptr) *out = nullptr;
  }
  void HandOver() {
    *out_ = list_;
    list_ = nullptr;
  }
  int32_t Check(MDS_FEEDBACK* fb) override;

 protected:
  explicit ListWork(MDS_LST_HDR** out) : out_(out) {}
  // Keeps `list` (null when its allocation failed) in place of an earlier
  // attempt's and returns it.
  MDS_LST_HDR* Keep(MDS_LST_HDR* list) {
    FreeList();
    list_ = list;
    return list_;
  }
  void FreeList();

 private:
  MDS_LST_HDR** out_;
  MDS_LST_HDR* list_ = nullptr;
};

}  // namespace mds::admin
