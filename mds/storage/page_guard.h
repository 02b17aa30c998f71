// Pages of the store's files are looked at as they are read from the disk,
// before the library takes them.
//
// The library trusts a page's layout: a page of zeros sends a B-tree search
// round for ever or ends a scan early as if the file ended there, and
// bytes that do not parse can crash the process. A checksum that does not
// match is worse: the library marks the whole environment as needing
// recovery, and logs the failure so that no later recovery but a
// catastrophic one gets past it, so one damaged page would cost the store.
// So every page read through a B-tree or record-number file the store
// opened is checked first: its own page number in its header (a page of
// zeros has none), a page type such a file has, and, in a file made with
// page checksums, the checksum the library wrote, else the layout of its
// items (the library's own checks of an encrypted file stand). A page that fails is
// not handed over: the read answers kDamagedPage, which the request
// answers with its file code, and Ssm_SetDbError names the page and the
// file. The page is read again, and refused again, the next time anyone
// needs it. A write that meets such a page while the library unlinks an
// emptied page from its neighbours ends the environment (the library's
// own rule); the store recovers at its next open, and the answer names the
// page all the same.
//
// The check runs in the library's read hook (db_env_set_func_pread), for
// the reads of whole pages through the descriptors of the handles
// GuardPages was given; every other read passes untouched. A later handle
// on a file of the same environment shares the descriptor open for it
// (a writable one shares none that only read-only handles hold), so a
// handle the store did not open, on a file the store has open in the same
// environment, has its pages checked too. A refused read is answered by
// the seek hook (db_env_set_func_seek): the library tries a failed read
// again by seek and read, and the seek fails it for good. A page whose
// checksum the check worked out is not checked by the library a second
// time: it asks the hook (db_env_set_func_page_checked, a hook the store's
// build of the library has) and clears the checksum's place itself.
// Recovery runs as the environment opens, before the store has a file open
// in it: it reads through handles of its own and sees pages as the library
// does, the library checking their checksums.
//
// Private to mds/storage: Ssm_DbOpen guards a file once it is open,
// Ssm_DbClose lets it go before the close, Ssm_SetDbError names it.
#pragma once

#include <db.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <span>

namespace mds::storage {

// What a refused page read answers (the library's code for a file that
// failed verification, which no other read answers).
constexpr int kDamagedPage = DB_VERIFY_BAD;

// Checks the pages read through the open handle `db`'s descriptor from now
// on, whichever handle reads them. Nothing for a file in memory or of
// another access method.
void GuardPages(DB* db, const char* fileName);
// Before the handle closes.
void UnguardPages(DB* db);

// A page this thread was refused, or read past the end of its file: its
// number and its file's name.
struct RefusedPage {
  uint32_t pageNumber;
  char fileName[64];
};
const RefusedPage& LastRefusedPage();

// What the current record call of this thread met, taken once: the page,
// and whether it was refused (else the file ended before it: what the
// library's DB_PAGE_NOTFOUND stands for when a file was cut short, and what
// a broken environment may have met). A record call forgets what an
// earlier one met when it starts.
struct PageTrouble {
  const RefusedPage* page = nullptr;  // null: nothing
  bool damaged = false;
};
PageTrouble TakePageTrouble();
void ForgetPageTrouble();

// What is checked of a page besides its number and type: the checksum of
// a file made with page checksums; else the layout (the index of its
// items, every item inside the page); nothing more on an encrypted file.
enum class PageCheck : uint8_t { kHeader = 1, kLayout, kChecksum };

// The checks, for the tests: true when `page`, read at page number
// `pageNumber` of a B-tree or record-number file, may be handed over.
bool PageIsSound(std::span<const uint8_t> page, uint32_t pageNumber, PageCheck check);

// The read hook itself, for the tests that wrap it.
ssize_t GuardedPread(int fd, void* buffer, size_t size, off_t offset);

// The fork handlers' part: no fork copies the guards' list half changed.
void LockPageGuardsForFork();
void UnlockPageGuardsAfterFork();  // in the parent and in the child alike

}  // namespace mds::storage
