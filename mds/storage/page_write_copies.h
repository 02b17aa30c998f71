// Page writes a kill cut short are completed before the store recovers.
//
// The kernel copies a buffered write into the page cache one folio at a
// time and gives up between folios once a fatal signal is pending: a
// process killed inside the write of a page larger than a folio leaves the
// page new at its head (its header, index and LSN) and old in its tail.
// Recovery reads the new LSN, applies nothing and keeps the torn page.
//
// So each page the library writes in place from the cache is first copied,
// with a checksum, into a copy file of the writing process's in the
// environment's location, and the copy is marked finished once the write in
// place is over (berkeley_db_page_write_copy.patch gives the library's
// page write to the store before and after). The library writes a page
// holding its buffer latched: the page cannot change until that write is
// over, and a writer that dies holding it breaks the environment before
// anyone changes the page; so a copy not marked finished is exactly what
// the write in place was writing, and writing it back completes that
// write. The log already holds everything up to the page's LSN, so the
// recovery then runs as if the write had been whole.
//
// A copy file is one per process and environment, made at the first page
// write, held with an open-file-description lock while the process uses
// it, and removed when the environment's handle closes (kept when a
// write in place failed: its copy stays unfinished, for a page the failure
// may have left part written). It has a slot per page write running at
// once (space for it reserved as it is made, so a full disk fails a page
// write before any of it, never a copy halfway): a 4 KB header, written
// after the image in one aligned block no kill can tear, then the image.
// Nothing is synced: a kill leaves the page cache as it was. A copy is
// written back only over a page whose head carries the copy's LSN (a write
// cut short wrote its head first) or that the file ends before, so a copy
// a power loss left stale never takes a whole page back.
//
// Private to mds/storage: OpenEnvironment copies the page writes of every
// environment that recovers, from before its open (a recovery's own page
// writes are copied too), and restores a location's unfinished copies
// before an open that recovers while nobody else uses the location. An
// environment never registered (a bare library user) is written as before.
#pragma once

#include <db.h>

#include <string_view>

namespace mds::storage {

// The name of every copy file starts so (the rest is the process's id and
// a number); no other file of a location is named so.
constexpr std::string_view kPageCopyFilePrefix = "pagecopy.";

// Copies every page `env` writes in place from now on into a copy file of
// this process in `location` (a directory path). Registering the same
// handle again starts over.
void CopyPageWrites(DB_ENV* env, const char* location);

// Closes `env` (DB_ENV->close) and then its copies, which go with their
// file: every page write of the handle is over. The close's answer.
int CloseCopiedEnvironment(DB_ENV* env);

// Stops copying the page writes of `env` without closing it; its copy file
// goes once the page writes still running are over. For a handle given up
// or never opened.
void StopCopyingPageWrites(DB_ENV* env);

// Writes every unfinished copy of the copy files in `location` that no
// living process holds back into its page, where the page on the disk
// carries the copy's LSN at its head or is past the file's end, syncs the
// files written and removes the copy files. Copies whose checksum does not
// match are left out. A restore cut short leaves the copy files, and the
// next does it again. 0, or the first errno met (the copy files that met
// one stay).
int RestoreUnfinishedPageWrites(const char* location);

// The storage layer's fork handlers: no other thread holds the copies'
// lock at the fork, and the child keeps none of the parent's copy files.
void LockPageWriteCopiesForFork();
void UnlockPageWriteCopiesInParent();
void DropPageWriteCopiesInChild();

}  // namespace mds::storage
