// Replays a fuzz target's corpus without libFuzzer: every regular file
// under the directories (or the files) named on the command line goes
// through LLVMFuzzerTestOneInput once. Built with any compiler, so the
// corpora run in every test build; a crash or a sanitizer report fails the
// run, and so does a corpus with no file in it.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size);
// A target's one-time set-up, which libFuzzer calls first when it is there.
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace {

bool Replay(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "cannot read %s\n", file.c_str());
    return false;
  }
  const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                   std::istreambuf_iterator<char>()};
  LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (LLVMFuzzerInitialize != nullptr && LLVMFuzzerInitialize(&argc, &argv) != 0) return 1;
  std::size_t runs = 0;
  for (int a = 1; a < argc; ++a) {
    const std::filesystem::path where(argv[a]);
    std::error_code ec;
    if (std::filesystem::is_directory(where, ec)) {
      for (const auto& entry : std::filesystem::recursive_directory_iterator(where)) {
        if (!entry.is_regular_file()) continue;
        if (!Replay(entry.path())) return 1;
        ++runs;
      }
    } else {
      if (!Replay(where)) return 1;
      ++runs;
    }
  }
  std::printf("%zu inputs replayed\n", runs);
  return runs == 0 ? 1 : 0;
}
