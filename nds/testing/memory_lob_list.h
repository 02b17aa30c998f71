// Test helper: a LOB list handle over a string, with the store's states
// and answers (a read past the end answers 1 with WCode 2), that a test can
// make fail: a read after k pieces, a write at piece k, or a control
// action. The back end drives it only through its slots and exchange
// fields, as it drives the store's.
#pragma once

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "mds/data/mds_stbl_lobl.h"
#include "spi/return_codes.h"

namespace nds::testing {

class MemoryLobList {
 public:
  explicit MemoryLobList(std::string content = {}, SPI_TOKEN token = 0x4C0B0001)
      : data(std::move(content)), buffer_(MDS_LOB_SEGMENT) {
    handle_.FMTID = MDS_STBL_LOBL_FMTID;
    handle_.owner = this;
    handle_.state = data.empty() ? MDS_LOB_ACQ : MDS_LOB_EOL;
    handle_.length = static_cast<uint32_t>(data.size());
    handle_.exchange = buffer_.data();
    handle_.exchangeCapacity = MDS_LOB_SEGMENT;
    handle_.control = &Control;
    handle_.read = &Read;
    handle_.write = &Write;
    handle_.token = token;
  }
  MemoryLobList(const MemoryLobList&) = delete;
  MemoryLobList& operator=(const MemoryLobList&) = delete;

  MDS_STBL_LOBL* handle() { return &handle_; }
  uint16_t state() const { return handle_.state; }

  std::string data;
  // Faults: the read after this many pieces answers readFailCode (with
  // readFailWarning as WCode); the write of piece writeFailAt (from 0)
  // answers 405's store code; this control action fails.
  int readFailAfter = -1;
  int32_t readFailCode = 318;
  int32_t readFailWarning = 0;
  int writeFailAt = -1;
  int32_t controlFailAction = 0;
  // What happened.
  std::vector<int32_t> actions;
  std::vector<uint16_t> pieces;  // lengths written
  int reads = 0;

 private:
  static MemoryLobList& Of(MDS_STBL_LOBL* h) { return *static_cast<MemoryLobList*>(h->owner); }
  static int32_t Fail(MDS_FEEDBACK* fb, int32_t code, const char* text) {
    fb->RCode = code;
    std::snprintf(fb->MdsTxt, sizeof fb->MdsTxt, "%s", text);
    return code;
  }
  static int32_t Control(MDS_STBL_LOBL* h, int32_t action, MDS_FEEDBACK* fb, uint32_t) {
    MemoryLobList& self = Of(h);
    self.actions.push_back(action);
    if (action == self.controlFailAction) return Fail(fb, 310, "control refused");
    switch (action) {
      case MDS_LOB_FINISH: h->state = MDS_LOB_EOL; break;
      case MDS_LOB_PURGE:
      case MDS_LOB_RESET:
        self.data.clear();
        h->length = 0;
        h->state = MDS_LOB_ACQ;
        break;
      case MDS_LOB_REWIND:
        self.position_ = 0;
        h->state = MDS_LOB_GET;
        break;
    }
    return 0;
  }
  static int32_t Read(MDS_STBL_LOBL* h, MDS_FEEDBACK* fb, uint32_t options) {
    MemoryLobList& self = Of(h);
    if (self.reads++ == self.readFailAfter) {
      fb->WCode = self.readFailWarning;
      return Fail(fb, self.readFailCode, "read refused");
    }
    if (self.position_ >= self.data.size()) {
      h->state = MDS_LOB_EOD;
      fb->RCode = MDS_RET_WARN;
      fb->WCode = MDS_RET_WARN_EOD;
      return MDS_RET_WARN;
    }
    // With MDS_LOBOPT_CALLER_BUFFER the piece goes to the caller's buffer,
    // up to its capacity, and its length to callerLength.
    const bool caller = (options & MDS_LOBOPT_CALLER_BUFFER) != 0;
    const std::size_t room = caller ? h->callerCapacity : MDS_LOB_SEGMENT;
    const std::size_t n = std::min<std::size_t>(room, self.data.size() - self.position_);
    std::memcpy(caller ? h->callerBuffer : h->exchange, self.data.data() + self.position_, n);
    if (caller) {
      h->callerLength = static_cast<uint32_t>(n);
    } else {
      h->exchangeLength = static_cast<uint16_t>(n);
    }
    self.position_ += n;
    return 0;
  }
  static int32_t Write(MDS_STBL_LOBL* h, MDS_FEEDBACK* fb, uint32_t options) {
    MemoryLobList& self = Of(h);
    if (static_cast<int>(self.pieces.size()) == self.writeFailAt) {
      return Fail(fb, 311, "write refused");
    }
    const bool caller = (options & MDS_LOBOPT_CALLER_BUFFER) != 0;
    const uint8_t* from = caller ? h->callerBuffer : h->exchange;
    const std::size_t n = caller ? h->callerLength : h->exchangeLength;
    self.pieces.push_back(static_cast<uint16_t>(n));
    self.data.append(reinterpret_cast<const char*>(from), n);
    h->length = static_cast<uint32_t>(self.data.size());
    h->state = MDS_LOB_PUT;
    return 0;
  }

  std::vector<uint8_t> buffer_;
  std::size_t position_ = 0;
  MDS_STBL_LOBL handle_{};
};

}  // namespace nds::testing
