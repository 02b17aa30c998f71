#include "mds/storage/torn_pages.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "mds/storage/first_page.h"

namespace mds::storage {
namespace {

int CutFile(const std::string& path) {
  const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? 0 : errno;
  int error = 0;
  struct stat st {};
  const FirstPage first = ReadFirstPage(fd);
  // A file whose first page is not whole is not one the library made.
  if (first.known && fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= first.pageSize) {
    const off_t whole = st.st_size - st.st_size % first.pageSize;
    if (whole != st.st_size && (ftruncate(fd, whole) != 0 || fdatasync(fd) != 0)) error = errno;
  }
  close(fd);
  return error;
}

}  // namespace

int CutTornPages(const char* location) {
  int first = 0;
  for (const std::string& path : StoreFilesIn(location)) {
    const int error = CutFile(path);
    if (first == 0) first = error;
  }
  return first;
}

}  // namespace mds::storage
