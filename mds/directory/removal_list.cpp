/*
 * Keeps a growable heap array of pending removals, each either a file with its directory or a
 * sequence key, and carries them out in the order they were recorded. Reserve must make room
 * first, because AddFile and AddSequence index the array without checking capacity. Run passes
 * each entry to RemoveTableSetFile or RemoveTableSetSequence, keeps the first failing answer,
 * names what that failure left behind, and resets the count whatever the outcome.
 */
#include "mds/directory/removal_list.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <type_traits>

#include "mds/directory/dir_answers.h"
#include "mds/directory/dir_dsc.h"
#include "mds/directory/table_set_directory.h"
#include "mds/directory/table_set_record.h"
#include "mds/storage/storage.h"
#include "spi/crt_alloc.h"
#include "spi/feedback.h"
#include "spi/return_codes.h"

namespace mds::directory {

// One pending removal. isFile decides whether file and directory or seq is meaningful. directory
// has one byte beyond the maximum, so a copied name of full length still ends in NUL.
struct RemovalList::Removal {
  bool isFile;
  SPC_DBF file;
  SPC_SEQ seq;
  char directory[kTableSetDirectoryMax + 1];
};
// Reserve moves entries with memcpy, which is sound only while both descriptors stay trivially
// copyable.
static_assert(std::is_trivially_copyable_v<SPC_DBF> && std::is_trivially_copyable_v<SPC_SEQ>);

RemovalList::~RemovalList() { spi::CrtFree(items_); }

bool RemovalList::Reserve(std::size_t more) {
  if (capacity_ - count_ >= more) return true;
  // Growth example: 8 entries in 8 slots with one more asked gives max(8, 16, 9) = 16 slots. The
  // first allocation is at least 8 slots.
  const std::size_t capacity = std::max({std::size_t{8}, 2 * capacity_, count_ + more});
  auto* items = static_cast<Removal*>(spi::CrtAlloc(capacity * sizeof(Removal)));
  // When allocation fails, the old array and count are left untouched, so the entries already
  // recorded survive.
  if (items == nullptr) return false;
  if (count_ != 0) std::memcpy(static_cast<void*>(items), items_, count_ * sizeof(Removal));
  spi::CrtFree(items_);
  items_ = items;
  capacity_ = capacity;
  return true;
}

void RemovalList::AddFile(const SPC_DBF& file, std::string_view directory) {
  Removal& r = items_[count_++];
  // Zeroing first leaves isFile false and fills every byte after the copied directory with NUL.
  r = Removal{};
  r.isFile = true;
  r.file = file;
  // The stored descriptor keeps no database handle.
  r.file.db = nullptr;
  // A directory longer than kTableSetDirectoryMax is cut to that length.
  const std::size_t n = std::min(directory.size(), kTableSetDirectoryMax);
  std::memcpy(r.directory, directory.data(), n);
}

void RemovalList::AddSequence(const SPC_SEQ& seq) {
  Removal& r = items_[count_++];
  r = Removal{};
  r.seq = seq;
  r.seq.seq = nullptr;
}

int32_t RemovalList::Run(CTL_DSC* ctl, MDS_FEEDBACK* fb, LeftOverName* leftOver) {
  FirstAnswer answer(fb);
  for (std::size_t i = 0; i < count_; ++i) {
    Removal& r = items_[i];
    // Only a failure that comes while no earlier one was noted names the left-over, so the name
    // matches the answer Run returns.
    const bool first = answer.code() == MDS_RET_OK;
    const int32_t rc = answer.Note(r.isFile ? RemoveTableSetFile(ctl, &r.file, r.directory, answer.Record())
                                            : RemoveTableSetSequence(ctl, &r.seq, answer.Record()));
    if (rc != MDS_RET_OK && first && leftOver != nullptr) NameLeftOver(r, leftOver);
  }
  // The list is emptied after failures too, so a later Run does not retry a failed removal.
  count_ = 0;
  return answer.code();
}

void RemovalList::NameLeftOver(const Removal& r, LeftOverName* out) {
  // Cut to fit: the name comes first, so a long directory loses its end.
  std::size_t used = 0;
  auto append = [&](std::string_view text) {
    // The limit keeps one byte free for the NUL written at the end.
    const std::size_t n = std::min(text.size(), sizeof out->text - 1 - used);
    std::memcpy(out->text + used, text.data(), n);
    used += n;
  };
  if (r.isFile) {
    append({r.file.fileName, strnlen(r.file.fileName, sizeof r.file.fileName)});
    append(" in ");
    append({r.directory, strnlen(r.directory, sizeof r.directory)});
  } else {
    append("sequence ");
    char hex[3];
    // Each key byte prints as two hex digits: key {0x00, 0x05, 31} with keyLength 3 gives
    // "sequence 00051f".
    for (std::size_t i = 0; i < std::min<std::size_t>(r.seq.keyLength, SPC_SEQ_KEY_LEN); ++i) {
      std::snprintf(hex, sizeof hex, "%02x", r.seq.key[i]);
      append(hex);
    }
  }
  out->text[used] = '\0';
}

int32_t RemoveTableSetFile(CTL_DSC* ctl, SPC_DBF* file, std::string_view directory,
                           MDS_FEEDBACK* fb) {
  // Removed where the ties open it and the requests make it.
  const std::string path = TableSetDirectory(ctl, directory);
  return Ssm_DbRemove(ctl, file, path.c_str(), fb);
}

int32_t RemoveTableSetSequence(CTL_DSC* ctl, SPC_SEQ* seq, MDS_FEEDBACK* fb) {
  // A sequence that is gone already has nothing left to remove.
  DIR_DSC* dir = ctl->directory;
  uint32_t length = 0;
  const storage::DbAnswer there =
      storage::RecordGet(&dir->files[kFileControl], nullptr,
                         std::span<const uint8_t>(seq->key, std::min<std::size_t>(seq->keyLength, SPC_SEQ_KEY_LEN)), {}, &length);
  // Only a not-found answer skips the removal; any other outcome still goes on to Ssm_SeqRemove.
  if (there.outcome == storage::Outcome::kNotFound) return MDS_RET_OK;
  const int32_t rc = Ssm_SeqRemove(ctl, seq, fb);
  return rc == MDS_RET_OK ? rc : spi::Report(fb, rc);
}

}  // namespace mds::directory
