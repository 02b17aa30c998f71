#include "mds/storage/folder_owner.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "mds/storage/store_location.h"
#include "spi/feedback.h"

namespace mds::storage {
namespace {

// A mark holds a location and a newline; a longer file is no mark of ours.
constexpr std::size_t kMarkMax = 4096;

bool HoldsStore(const std::string& location) {
  struct stat st {};
  return stat((location + std::string(kInstanceRecordsFile)).c_str(), &st) == 0;
}

// Writes the mark whole or not at all: a reader never sees half a path.
void WriteMark(std::string_view folder, std::string_view location) {
  const std::string mark = std::string(folder) + std::string(kFolderOwnerFile);
  const std::string part = mark + "." + std::to_string(getpid());
  const int fd = open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return;  // a folder the store cannot write in: its own open says so
  const std::string text = std::string(location) + "\n";
  const bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  const bool synced = fsync(fd) == 0;
  close(fd);
  if (!written || !synced || rename(part.c_str(), mark.c_str()) != 0) unlink(part.c_str());
}

}  // namespace

bool BelowLocation(std::string_view folder, std::string_view location) {
  if (folder.starts_with(location)) return true;
  const std::string_view in = StoreLocationOf(folder);
  return !in.empty() && SameFolder(in, location);
}

std::string FolderMark(std::string_view folder) {
  const std::string mark = std::string(folder) + std::string(kFolderOwnerFile);
  const int fd = open(mark.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  std::string text(kMarkMax, '\0');
  const ssize_t n = read(fd, text.data(), text.size());
  close(fd);
  if (n <= 1 || static_cast<std::size_t>(n) == text.size()) return {};
  text.resize(static_cast<std::size_t>(n));
  if (!text.ends_with("/\n")) return {};
  text.pop_back();
  return text;
}

FolderClaim ClaimFolder(std::string_view folder, std::string_view location) {
  if (BelowLocation(folder, location)) return {};
  const std::string marked = FolderMark(folder);
  if (!marked.empty() && SameFolder(marked, location)) return {};
  if (!marked.empty() && HoldsStore(marked)) return {marked};
  WriteMark(folder, location);
  return {};
}

void ReleaseFolder(std::string_view folder, std::string_view location) {
  if (BelowLocation(folder, location)) return;
  const std::string marked = FolderMark(folder);
  if (marked.empty() || !SameFolder(marked, location)) return;
  unlink((std::string(folder) + std::string(kFolderOwnerFile)).c_str());
}

int32_t RefuseFolder(MDS_FEEDBACK* fb, int32_t code, std::string_view folder,
                     const FolderClaim& claim) {
  spi::SetIntTextF(fb, "the store at %s", claim.owner.c_str());
  return spi::FailF(fb, code, "%.*s is another store's", static_cast<int>(folder.size()),
                    folder.data());
}

}  // namespace mds::storage
