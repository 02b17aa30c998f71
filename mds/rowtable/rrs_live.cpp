/*
 * Keeps a singly linked list of live row tables, newest first, each note pairing a table pointer
 * with its owning control block, all under one mutex. NoteLive and NoteLiveAt push a note at the
 * head, and IsLive and LiveCount walk the list comparing pointers only. ForgetLive unlinks a note
 * and frees it unless its storage belongs to the caller.
 */
#include "mds/rowtable/rrs_live.h"

#include <mutex>

#include "spi/crt_alloc.h"
#include "spi/feedback.h"
#include "spi/return_codes.h"

namespace mds::rowtable {
namespace {

std::mutex g_mutex;
LiveNote* g_head = nullptr;  // guarded by g_mutex

}  // namespace

int32_t NoteLive(const MDS_RRS_TBL* table, const CTL_DSC* ctl, MDS_FEEDBACK* fb) {
  // Allocating before taking the lock means a failed allocation never holds the mutex.
  auto* note = static_cast<LiveNote*>(spi::CrtAlloc(sizeof(LiveNote)));
  if (note == nullptr) return spi::Fail(fb, MDS_RET_SYS_MALLOC, "MDS_RRS_TBL ");
  std::lock_guard<std::mutex> lock(g_mutex);
  *note = {table, ctl, g_head, false};
  g_head = note;
  return MDS_RET_OK;
}

void NoteLiveAt(LiveNote* note, const MDS_RRS_TBL* table, const CTL_DSC* ctl) {
  std::lock_guard<std::mutex> lock(g_mutex);
  *note = {table, ctl, g_head, true};
  g_head = note;
}

bool IsLive(const void* table, const CTL_DSC* ctl) {
  if (table == nullptr) return false;
  std::lock_guard<std::mutex> lock(g_mutex);
  for (const LiveNote* note = g_head; note != nullptr; note = note->next) {
    // The first match is the newest note for that address, so a reused address noted under another
    // control block is refused even if an older note matches.
    if (note->table == table) return note->owner == ctl;
  }
  return false;
}

void ForgetLive(const MDS_RRS_TBL* table) {
  LiveNote* gone = nullptr;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    for (LiveNote** link = &g_head; *link != nullptr; link = &(*link)->next) {
      if ((*link)->table == table) {
        gone = *link;
        *link = gone->next;
        break;
      }
    }
  }
  // Freed outside the lock. A held note lives in its holder's block, which the holder frees.
  if (gone != nullptr && !gone->held) spi::CrtFree(gone);
}

std::size_t LiveCount(const CTL_DSC* ctl) {
  std::lock_guard<std::mutex> lock(g_mutex);
  std::size_t count = 0;
  for (const LiveNote* note = g_head; note != nullptr; note = note->next) {
    if (note->owner == ctl) ++count;
  }
  return count;
}

}  // namespace mds::rowtable
