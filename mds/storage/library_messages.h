// Berkeley DB's own messages (errors, and the notices failchk and
// recovery write) go to the store's diagnostics, never to the caller's
// standard error: each environment handle hands them here, and the
// storage layer reads them to tell one failure from another (a password
// that does not open a store reads as a checksum failure).
//
// Per thread: the messages of one call belong to the thread that made it.
// Private to mds/storage.
#pragma once

#include <db.h>

#include <string_view>

namespace mds::storage {

// Points the handle's error and message output here.
void RouteLibraryMessages(DB_ENV* env);

// Forgets this thread's messages, before a call whose messages matter.
void ForgetLibraryMessages();
// The first message this thread received since it last forgot them
// (empty when none), cut to a line.
std::string_view FirstLibraryMessage();
// True when one of them said that a checksum did not match or that a
// password is not the one: what an encrypted store answers to the wrong
// password.
bool LibraryReportedWrongKey();
// True when one of them said that a file's size is not a whole number of
// pages: what an open meets while another process is extending the file
// (the kernel grows the size a memory page at a time during one page
// write), so the open is worth trying again.
bool LibraryReportedTornSize();
// True when one of them said that a write found no space left on the
// device (a recovery that met a full disk ends in DB_RUNRECOVERY all the
// same).
bool LibraryReportedNoSpace();

}  // namespace mds::storage
