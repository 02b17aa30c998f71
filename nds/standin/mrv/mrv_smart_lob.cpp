// The smart-LOB calls (lo_*) on the current connection, and the locator
// helpers the statement calls share with them.
#include "nds/standin/mrv/mrv_smart_lob.h"

#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <span>

#include "nds/standin/mrv/mrv_client.h"
#include "nds/standin/mrv/mrv_profile.h"

#define MRVC_EXPORT extern "C" __attribute__((visibility("default")))

struct mrvc_lo_create_options {
  int32_t flags = 0;  // nothing in it changes how a LOB is made
};

namespace nds::standin::mrv {
namespace {

// What a locator holds: a mark, the core LOB's id, and the connection it
// belongs to, so a locator from another connection is refused rather than
// read as one of this connection's LOBs.
struct LocatorImage {
  char mark[4];
  uint32_t id;
  uint64_t connection;
};
static_assert(sizeof(LocatorImage) <= sizeof(mrvc_smart_locator));
constexpr char kMark[4] = {'M', 'R', 'V', 'L'};

uint64_t ConnectionWord(const Connection& connection) {
  return reinterpret_cast<uintptr_t>(&connection);
}

// An open smart LOB: its connection, its core LOB and where the next read
// or write goes.
struct OpenLob {
  std::shared_ptr<Connection> connection;
  uint32_t id = 0;
  int64_t offset = 0;
  bool writing = false;
};

struct OpenLobs {
  std::mutex mutex;
  std::map<int32_t, OpenLob> open;  // guarded by mutex
  int32_t next = 1;                 // guarded by mutex
};

OpenLobs& Lobs() {
  static OpenLobs lobs;
  return lobs;
}

int32_t Register(OpenLob lob) {
  OpenLobs& lobs = Lobs();
  std::lock_guard lock(lobs.mutex);
  const int32_t descriptor = lobs.next;
  lobs.next = lobs.next == INT32_MAX ? 1 : lobs.next + 1;
  lobs.open.insert_or_assign(descriptor, std::move(lob));
  return descriptor;
}

bool Find(int32_t descriptor, OpenLob& lob, DiagList& out) {
  OpenLobs& lobs = Lobs();
  std::lock_guard lock(lobs.mutex);
  const auto found = lobs.open.find(descriptor);
  if (found == lobs.open.end()) {
    out.Add(MakeRecord(MrvProfile().invalid_locator, std::to_string(descriptor)));
    return false;
  }
  lob = found->second;
  return true;
}

void Advance(int32_t descriptor, int64_t bytes) {
  OpenLobs& lobs = Lobs();
  std::lock_guard lock(lobs.mutex);
  const auto found = lobs.open.find(descriptor);
  if (found != lobs.open.end()) found->second.offset += bytes;
}

// Runs `body` as the call `origin`; the SQLCODE goes to `*error` on
// failure, and the answer is `value`, or -1 on failure.
template <class Body>
int32_t RunLobCall(std::string_view origin, int32_t* error, Body body) {
  int32_t value = -1;
  bool failed = true;
  RunCall(origin, [&](DiagList& out, CallNotes&) {
    const Outcome outcome = body(out, value);
    failed = outcome == Outcome::kFailure;
    return outcome;
  });
  if (failed) {
    if (error != nullptr) *error = *Mrvc_SqlcodeAddr();
    return -1;
  }
  if (error != nullptr) *error = 0;
  return value;
}

}  // namespace

void PutSmartLocator(const Connection& connection, uint32_t id, mrvc_smart_locator& locator) {
  LocatorImage image{};
  std::memcpy(image.mark, kMark, sizeof kMark);
  image.id = id;
  image.connection = ConnectionWord(connection);
  std::memset(locator.bytes, 0, sizeof locator.bytes);
  std::memcpy(locator.bytes, &image, sizeof image);
}

bool SmartLocatorId(const Connection& connection, const mrvc_smart_locator& locator, uint32_t& id,
                    DiagList& out) {
  LocatorImage image;
  std::memcpy(&image, locator.bytes, sizeof image);
  if (std::memcmp(image.mark, kMark, sizeof kMark) != 0 || image.id == 0 ||
      image.connection != ConnectionWord(connection)) {
    out.Add(MakeRecord(MrvProfile().invalid_locator, "the locator"));
    return false;
  }
  id = image.id;
  return true;
}

Outcome MakeSmartLob(Connection& connection, std::string_view bytes, mrvc_smart_locator& locator,
                     uint32_t& id, DiagList& out) {
  LobStore& store = connection.lobs();
  if (store.Create(LobKind::kBinary, nullptr, id, out) == Outcome::kFailure) {
    return Outcome::kFailure;
  }
  if (!bytes.empty() && store.Write(id, 0, bytes, out) == Outcome::kFailure) {
    DiagList ignored;
    store.Free(id, ignored);
    return Outcome::kFailure;
  }
  PutSmartLocator(connection, id, locator);
  return Outcome::kSuccess;
}

}  // namespace nds::standin::mrv

using namespace nds::standin;
using namespace nds::standin::mrv;

MRVC_EXPORT int32_t lo_def_create_spec(mrvc_lo_create_options** createOptions) {
  if (createOptions == nullptr) return -1;
  *createOptions = new (std::nothrow) mrvc_lo_create_options;
  return *createOptions != nullptr ? 0 : -1;
}

MRVC_EXPORT int32_t lo_spec_free(mrvc_lo_create_options* createOptions) {
  delete createOptions;
  return 0;
}

MRVC_EXPORT int32_t lo_create(mrvc_lo_create_options* createOptions, int32_t flags, mrvc_smart_locator* locator,
                              int32_t* error) {
  return RunLobCall("LOCREATE", error, [&](DiagList& out, int32_t& descriptor) {
    if (createOptions == nullptr || locator == nullptr || flags != MRVC_LO_WRITE) {
      out.Add(MakeRecord(MrvProfile().bad_argument, "lo_create"));
      return Outcome::kFailure;
    }
    const std::shared_ptr<Connection> connection = CurrentOrRecord(out);
    if (connection == nullptr) return Outcome::kFailure;
    ConnectionCall call(*connection, out);
    if (!call.entered()) return Outcome::kFailure;
    uint32_t id = 0;
    if (connection->lobs().Create(LobKind::kBinary, nullptr, id, out) == Outcome::kFailure) {
      return Outcome::kFailure;
    }
    PutSmartLocator(*connection, id, *locator);
    descriptor = Register({connection, id, 0, true});
    return Outcome::kSuccess;
  });
}

MRVC_EXPORT int32_t lo_open(mrvc_smart_locator* locator, int32_t mode, int32_t* error) {
  return RunLobCall("LOOPEN", error, [&](DiagList& out, int32_t& descriptor) {
    if (locator == nullptr || mode != MRVC_LO_READ) {
      out.Add(MakeRecord(MrvProfile().bad_argument, "lo_open"));
      return Outcome::kFailure;
    }
    const std::shared_ptr<Connection> connection = CurrentOrRecord(out);
    if (connection == nullptr) return Outcome::kFailure;
    ConnectionCall call(*connection, out);
    if (!call.entered()) return Outcome::kFailure;
    uint32_t id = 0;
    int64_t length = 0;
    if (!SmartLocatorId(*connection, *locator, id, out) ||
        connection->lobs().Length(id, length, out) == Outcome::kFailure) {
      return Outcome::kFailure;
    }
    descriptor = Register({connection, id, 0, false});
    return Outcome::kSuccess;
  });
}

MRVC_EXPORT int32_t lo_read(int32_t descriptor, char* buffer, int32_t size, int32_t* error) {
  return RunLobCall("LOREAD", error, [&](DiagList& out, int32_t& got) {
    OpenLob lob;
    if (!Find(descriptor, lob, out)) return Outcome::kFailure;
    if (buffer == nullptr || size < 0 || lob.writing) {
      out.Add(MakeRecord(MrvProfile().bad_argument, "lo_read"));
      return Outcome::kFailure;
    }
    ConnectionCall call(*lob.connection, out);
    if (!call.entered()) return Outcome::kFailure;
    std::size_t read = 0;
    if (lob.connection->lobs().Read(lob.id, lob.offset,
                                    {buffer, static_cast<std::size_t>(size)}, read, out) ==
        Outcome::kFailure) {
      return Outcome::kFailure;
    }
    Advance(descriptor, static_cast<int64_t>(read));
    got = static_cast<int32_t>(read);
    return Outcome::kSuccess;
  });
}

MRVC_EXPORT int32_t lo_write(int32_t descriptor, const char* buffer, int32_t size,
                             int32_t* error) {
  return RunLobCall("LOWRITE", error, [&](DiagList& out, int32_t& written) {
    OpenLob lob;
    if (!Find(descriptor, lob, out)) return Outcome::kFailure;
    if ((buffer == nullptr && size != 0) || size < 0 || !lob.writing) {
      out.Add(MakeRecord(MrvProfile().bad_argument, "lo_write"));
      return Outcome::kFailure;
    }
    ConnectionCall call(*lob.connection, out);
    if (!call.entered()) return Outcome::kFailure;
    if (size > 0 && lob.connection->lobs().Write(lob.id, lob.offset,
                                                 {buffer, static_cast<std::size_t>(size)},
                                                 out) == Outcome::kFailure) {
      return Outcome::kFailure;
    }
    Advance(descriptor, size);
    written = size;
    return Outcome::kSuccess;
  });
}

MRVC_EXPORT int32_t lo_close(int32_t descriptor) {
  OpenLobs& lobs = Lobs();
  std::lock_guard lock(lobs.mutex);
  return lobs.open.erase(descriptor) == 1 ? 0 : -1;
}
