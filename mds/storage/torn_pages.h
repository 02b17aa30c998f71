// The torn last page of a store's database files, cut off before a
// recovery.
//
// A page write that extends a file and meets a full disk leaves part of
// the page behind: the file is then no whole number of pages long. The
// library's recovery tolerates that while it reads, but the pages it
// writes back at its end go through a handle that refuses such a file,
// and so does every later open: the store would never open again, though
// nothing of it is lost. The part page holds nothing the log cannot give
// back (a page reaches the disk only after the log that describes it, and
// a page write that failed ended no checkpoint), so it is cut off, as the
// library itself reads such a file, and recovery writes the page anew.
//
// Private to mds/storage: OpenEnvironment calls it before an open that
// recovers, when nobody else uses the location.
#pragma once

namespace mds::storage {

// Cuts every database file of the store's ("*.mds") in `location` (a
// directory path) to the whole pages its first page says it has. 0, or
// the first errno met.
int CutTornPages(const char* location);

}  // namespace mds::storage
