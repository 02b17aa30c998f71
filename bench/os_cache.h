// Benchmark helper: the files of a side's folder put out of the operating
// system's page cache (written first, then dropped with
// POSIX_FADV_DONTNEED), so that the next pass reads them from the disk.
// Region files and other libraries' working memory are left alone: a
// region file is mapped, and the pages of a mapping stay.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace kyo::bench {

inline void DropFromOsCache(const std::string& folder) {
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    const std::string name = entry.path().filename().string();
    if (name.starts_with("__db.") || name.ends_with("-shm")) continue;
    const int fd = ::open(entry.path().c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    ::fdatasync(fd);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
  }
}

}  // namespace kyo::bench
