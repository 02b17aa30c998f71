/*
 * Builds the benchmark names, each a slash-separated path of one case's settings, the LOB content,
 * and the lists of insert and change cases that the runners iterate over.
 */
#include "bench/store_cases.h"

namespace kyo::bench {

std::string CaseName(std::string_view op, std::string_view side, const StoreCase& c) {
  std::string name(op);
  name += '/';
  name += side;
  name += "/idx";
  name += std::to_string(c.indexes);
  name += c.deflated ? "/deflated" : "/plain";
  // One row per transaction gives "/row"; any other count follows "/txn", so a full name reads
  // Insert/Store/idx4/deflated/txn1000/nosync.
  name += c.rowsPerTxn == 1 ? "/row" : "/txn" + std::to_string(c.rowsPerTxn);
  name += c.sync == Sync::kSynced ? "/sync" : "/nosync";
  return name;
}

std::string ScanName(std::string_view side, bool deflated) {
  std::string name = "Scan/";
  name += side;
  name += deflated ? "/deflated" : "/plain";
  return name;
}

std::string CreateIndexName(std::string_view side, int index, bool deflated, Sync sync) {
  std::string name = "CreateIndex/";
  name += side;
  name += index == kIntegerIndex ? "/int" : "/str";
  name += deflated ? "/deflated" : "/plain";
  name += sync == Sync::kSynced ? "/sync" : "/nosync";
  return name;
}

std::string LobName(std::string_view op, std::string_view side, Sync sync) {
  std::string name(op);
  name += '/';
  name += side;
  name += '/' + std::to_string(kLobBytes);
  name += sync == Sync::kSynced ? "/sync" : "/nosync";
  return name;
}

std::vector<uint8_t> LobContent() {
  std::vector<uint8_t> bytes(kLobBytes);
  // A fixed starting state and three shift-xor steps per byte give the same bytes on every call,
  // so every side stores identical content; each byte is the state's low eight bits.
  uint32_t x = 2463534242u;
  for (uint8_t& b : bytes) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    b = static_cast<uint8_t>(x);
  }
  return bytes;
}

namespace {

std::vector<StoreCase> Cases(std::initializer_list<int> indexes, bool plainOnly) {
  std::vector<StoreCase> cases;
  for (int n : indexes) {
    // Order is by index count, then deflated before plain, batched before per-row, unsynced before
    // synced; {0, 1, 4} gives 24 cases, 12 with plainOnly.
    for (bool deflated : {true, false}) {
      if (deflated && plainOnly) continue;
      for (int perTxn : {kRowsPerTxn, 1}) {
        for (Sync sync : {Sync::kUnsynced, Sync::kSynced}) {
          cases.push_back({.indexes = n, .deflated = deflated, .rowsPerTxn = perTxn, .sync = sync});
        }
      }
    }
  }
  return cases;
}

}  // namespace

std::vector<StoreCase> InsertCases(bool plainOnly) { return Cases({0, 1, 4}, plainOnly); }
std::vector<StoreCase> ChangeCases(bool plainOnly) { return Cases({0, 4}, plainOnly); }

}  // namespace kyo::bench
