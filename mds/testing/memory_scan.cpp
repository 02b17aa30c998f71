#include "mds/testing/memory_scan.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace mds::testing {
namespace {

// True when `bytes` holds the masked secret; `bytes` is plain data.
bool Holds(std::span<const uint8_t> bytes, std::span<const uint8_t> masked) {
  if (masked.empty() || bytes.size() < masked.size()) return false;
  const uint8_t first = masked[0] ^ kSecretMask;
  const uint8_t* at = bytes.data();
  const uint8_t* const last = bytes.data() + bytes.size() - masked.size();
  while (at <= last) {
    at = static_cast<const uint8_t*>(std::memchr(at, first, static_cast<std::size_t>(last - at) + 1));
    if (at == nullptr) return false;
    std::size_t n = 1;
    while (n < masked.size() && (at[n] ^ kSecretMask) == masked[n]) ++n;
    if (n == masked.size()) return true;
    ++at;
  }
  return false;
}

// Reads [start, end) of `fd` (this process's memory, or a file) in pieces that overlap by the
// secret's length, so one spanning two pieces is found.
// The piece buffer is itself memory of this process: it is cleared after
// every range, so that no scan finds what an earlier one read (a secret a
// scan found stays in it otherwise).
bool RangeHolds(int fd, uintptr_t start, uintptr_t end, std::span<const uint8_t> masked) {
  constexpr std::size_t kPiece = 1 << 20;
  static std::vector<uint8_t> buffer(kPiece);
  bool found = false;
  for (uintptr_t at = start; at < end && !found;) {
    const std::size_t want = std::min<std::size_t>(kPiece, end - at);
    const ssize_t got = pread(fd, buffer.data(), want, static_cast<off_t>(at));
    if (got <= 0) break;
    found = Holds(std::span<const uint8_t>(buffer.data(), static_cast<std::size_t>(got)), masked);
    if (static_cast<std::size_t>(got) < masked.size()) break;
    at += static_cast<uintptr_t>(got) - (masked.size() - 1);
    if (static_cast<std::size_t>(got) < want) break;
  }
  explicit_bzero(buffer.data(), buffer.size());
  return found;
}

// Reads exactly `bytes.size()` bytes of `fd`; false at an early end.
bool ReadAll(int fd, std::span<uint8_t> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t got = read(fd, bytes.data() + done, bytes.size() - done);
    if (got <= 0) return false;
    done += static_cast<std::size_t>(got);
  }
  return true;
}

bool WriteAll(int fd, std::span<const uint8_t> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t put = write(fd, bytes.data() + done, bytes.size() - done);
    if (put <= 0) return false;
    done += static_cast<std::size_t>(put);
  }
  return true;
}

// The child's side of DrawSecretInChild: its memory goes with it.
int DrawPlaceAndHand(int fd, std::size_t length,
                     const std::function<bool(std::string_view)>& place,
                     const std::function<std::size_t(std::string_view, std::span<char>)>& hand) {
  constexpr char kAlphabet[] = "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789";
  std::string secret(length, '\0');
  if (getrandom(secret.data(), length, 0) != static_cast<ssize_t>(length)) return 1;
  for (char& c : secret) c = kAlphabet[static_cast<unsigned char>(c) % (sizeof kAlphabet - 1)];
  try {
    if (!place(secret)) return 1;
    HandedSecret handed;
    handed.handed_length = hand(secret, handed.handed);
    if (handed.handed_length > handed.handed.size()) return 1;
    const std::vector<uint8_t> masked =
        Masked({reinterpret_cast<const uint8_t*>(secret.data()), secret.size()});
    const auto* size = reinterpret_cast<const uint8_t*>(&handed.handed_length);
    const auto* form = reinterpret_cast<const uint8_t*>(handed.handed.data());
    return WriteAll(fd, masked) && WriteAll(fd, {size, sizeof handed.handed_length}) &&
                   WriteAll(fd, {form, handed.handed_length})
               ? 0
               : 1;
  } catch (...) {
    return 1;
  }
}

}  // namespace

std::vector<uint8_t> Masked(std::span<const uint8_t> plain) {
  std::vector<uint8_t> masked(plain.begin(), plain.end());
  for (uint8_t& b : masked) b ^= kSecretMask;
  return masked;
}

bool MemoryHolds(std::span<const uint8_t> masked) {
  std::ifstream maps("/proc/self/maps");
  const int mem = open("/proc/self/mem", O_RDONLY | O_CLOEXEC);
  if (mem < 0) return false;
  bool found = false;
  std::string line;
  while (!found && std::getline(maps, line)) {
    std::istringstream fields(line);
    std::string range, perms;
    fields >> range >> perms;
    if (perms.size() < 2 || perms[0] != 'r' || perms[1] != 'w') continue;
    if (line.find("[vvar]") != std::string::npos || line.find("[vsyscall]") != std::string::npos) {
      continue;
    }
    const std::size_t dash = range.find('-');
    const uintptr_t start = std::stoull(range.substr(0, dash), nullptr, 16);
    const uintptr_t end = std::stoull(range.substr(dash + 1), nullptr, 16);
    if (end - start > kLargestScannedMapping) continue;
    found = RangeHolds(mem, start, end, masked);
  }
  close(mem);
  return found;
}

namespace {

// A mapping of /proc/PID/smaps with what decides whether a core holds it.
struct Mapping {
  uintptr_t start = 0;
  uintptr_t end = 0;
  bool readable = false;
  bool shared = false;
  bool file = false;         // backed by a file that is still linked
  bool written = false;      // private pages of its own (an "Anonymous" size)
  bool leftOut = false;      // VmFlags "dd" (left out of dumps) or "io"
};

// The kernel's choice (fs/coredump.c): the filter's bits 0 to 3 are
// private anonymous, shared anonymous, private file-backed and shared
// file-backed memory; a private mapping's written pages count as
// anonymous. Memory of no file, or of a file no longer linked (System V
// segments), is anonymous.
bool Dumped(const Mapping& m, unsigned filter) {
  if (!m.readable || m.leftOut) return false;
  if (m.shared) return (filter & (m.file ? 0x8u : 0x2u)) != 0;
  if (m.written && (filter & 0x1u) != 0) return true;
  return m.file && (filter & 0x4u) != 0;
}

}  // namespace

bool CoreWouldHold(int pid, std::span<const uint8_t> masked) {
  const std::string proc = "/proc/" + std::to_string(pid) + "/";
  unsigned filter = 0x33;  // the kernel's default
  std::ifstream(proc + "coredump_filter") >> std::hex >> filter;
  const int mem = open((proc + "mem").c_str(), O_RDONLY | O_CLOEXEC);
  if (mem < 0) return false;
  std::ifstream smaps(proc + "smaps");
  std::vector<Mapping> mappings;
  for (std::string line; std::getline(smaps, line);) {
    const std::size_t dash = line.find('-');
    const std::size_t space = line.find(' ');
    if (dash != std::string::npos && space != std::string::npos && dash < space &&
        std::isxdigit(static_cast<unsigned char>(line[0]))) {
      std::istringstream fields(line);
      std::string range, perms, offset, device, inode, name;
      fields >> range >> perms >> offset >> device >> inode;
      std::getline(fields >> std::ws, name);
      Mapping m;
      m.start = std::stoull(range.substr(0, dash), nullptr, 16);
      m.end = std::stoull(range.substr(dash + 1), nullptr, 16);
      m.readable = perms[0] == 'r';
      m.shared = perms[3] == 's';
      m.file = inode != "0" && !name.ends_with("(deleted)");
      mappings.push_back(m);
    } else if (!mappings.empty() && line.starts_with("Anonymous:")) {
      mappings.back().written = std::stoull(line.substr(10)) != 0;
    } else if (!mappings.empty() && line.starts_with("VmFlags:")) {
      mappings.back().leftOut =
          line.find(" dd") != std::string::npos || line.find(" io") != std::string::npos;
    }
  }
  bool found = false;
  for (const Mapping& m : mappings) {
    if (found || !Dumped(m, filter) || m.end - m.start > kLargestScannedMapping) continue;
    found = RangeHolds(mem, m.start, m.end, masked);
  }
  close(mem);
  return found;
}

std::vector<std::string> FilesHolding(const std::string& directory,
                                      std::span<const uint8_t> masked) {
  std::vector<std::string> holding;
  std::error_code ignored;
  for (auto it = std::filesystem::recursive_directory_iterator(directory, ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
    if (!it->is_regular_file(ignored)) continue;
    const int fd = open(it->path().c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat st {};
    if (fstat(fd, &st) == 0 &&
        RangeHolds(fd, 0, static_cast<uintptr_t>(st.st_size), masked)) {
      holding.push_back(it->path().filename().string());
    }
    close(fd);
  }
  return holding;
}

bool DrawSecretInChild(std::size_t length, const std::function<bool(std::string_view)>& place,
                       const std::function<std::size_t(std::string_view, std::span<char>)>& hand,
                       HandedSecret& out) {
  int fds[2];
  if (pipe(fds) != 0) return false;
  const pid_t pid = fork();
  if (pid == -1) {
    close(fds[0]);
    close(fds[1]);
    return false;
  }
  if (pid == 0) {
    close(fds[0]);
    _exit(DrawPlaceAndHand(fds[1], length, place, hand));
  }
  close(fds[1]);
  out.masked.assign(length, 0);
  auto* size = reinterpret_cast<uint8_t*>(&out.handed_length);
  auto* form = reinterpret_cast<uint8_t*>(out.handed.data());
  bool whole = ReadAll(fds[0], out.masked) && ReadAll(fds[0], {size, sizeof out.handed_length}) &&
               out.handed_length <= out.handed.size() &&
               ReadAll(fds[0], {form, out.handed_length});
  close(fds[0]);
  int status = 0;
  whole = waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0 && whole;
  return whole;
}

bool MemoryHoldsOnceRead(const std::string& file, std::span<const uint8_t> masked) {
  const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  std::vector<uint8_t> bytes(4096);
  const ssize_t got = read(fd, bytes.data(), bytes.size());
  close(fd);
  const bool found = got > 0 && MemoryHolds(masked);
  explicit_bzero(bytes.data(), bytes.size());
  return found;
}

}  // namespace mds::testing
