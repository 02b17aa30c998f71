#include "mds/testing/store_files.h"

#include <filesystem>
#include <fstream>

namespace mds::testing {

void CopyStore(const std::string& from, const std::string& to, bool regionFiles) {
  std::filesystem::create_directories(to);
  for (const auto& entry : std::filesystem::directory_iterator(from)) {
    if (!regionFiles && entry.path().filename().string().starts_with("__db.")) continue;
    std::filesystem::copy(entry.path(), to + entry.path().filename().string(),
                          std::filesystem::copy_options::recursive);
  }
}

std::map<std::string, std::string> FilesIn(const std::string& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    std::string bytes(entry.file_size(), '\0');
    std::ifstream(entry.path(), std::ios::binary).read(bytes.data(), bytes.size());
    files[entry.path().string()] = std::move(bytes);
  }
  return files;
}

}  // namespace mds::testing
