#include "bench/bdb_peer.h"

#include <sys/time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench/bare_env.h"
#include "mds/data/idx_populate.h"
#include "mds/storage/file_choice.h"
#include "mds/storage/storage_blocks.h"
#include "spi/byte_order.h"
#include "spi/feedback_testing.h"

namespace kyo::bench {
namespace {

void CheckRow(int32_t rc, const char* what, const MDS_FEEDBACK& fb) {
  if (rc != 0) {
    std::fprintf(stderr, "bench: %s: %d %s\n", what, rc, fb.MdsTxt);
    std::abort();
  }
}

DBT Bytes(const void* data, std::size_t size) {
  DBT d{};
  d.data = const_cast<void*>(data);
  d.size = static_cast<u_int32_t>(size);
  return d;
}

// A DBT the library reads into: `capacity` bytes at `data`.
DBT Into(void* data, std::size_t capacity) {
  DBT d{};
  d.data = data;
  d.ulen = static_cast<u_int32_t>(capacity);
  d.flags = DB_DBT_USERMEM;
  return d;
}

std::string IndexFileName(int i) { return "idx" + std::to_string(i + 1) + ".db"; }

}  // namespace

BdbPeer::BdbPeer(MixedTable& table, int indexes, bool deflated, Sync sync)
    : table_(table),
      indexes_(indexes),
      inst_(BenchInstanceOptions()),
      index_(kMaxMixedIndexes, nullptr),
      image_(table.rowLength()) {
  if (indexes > table.indexes()) std::abort();
  const mds::storage::EnvSettings settings = mds::storage::ChooseEnvSettings(inst_.ctl()->flags);
  env_ = BareEnvOpen(settings, inst_.location().c_str(), &mutex_);
  // Unsynced commits, auto-committed puts (index creation) included, write
  // their log to the operating system and do not wait for the disk.
  if (sync == Sync::kUnsynced) {
    CheckDb(env_->set_flags(env_, DB_TXN_WRITE_NOSYNC, 1), "set_flags");
  }
  rows_ = OpenFile("rows.db", table.rowPageSize(), false);
  key_ = OpenFile("key.db", table.keyPageSize(), false);
  for (int i = 0; i < indexes; ++i) {
    index_[i] = OpenFile(IndexFileName(i).c_str(), table.indexPageSize(i),
                         !kMixedIndexList[i].unique);
  }
  MDS_FEEDBACK fb = spi::testing::NewFeedback();
  CheckRow(mds::data::NewRowRecord(table.def(), image_.data(), deflated, &rec_, &fb), "row record",
           fb);
  timeval now{};
  gettimeofday(&now, nullptr);
  keyBase_ = static_cast<uint64_t>(now.tv_sec) << 20 | static_cast<uint64_t>(now.tv_usec);
}

BdbPeer::~BdbPeer() {
  MDS_FEEDBACK fb = spi::testing::NewFeedback();
  mds::data::FreeRowRecord(rec_, &fb);
  for (DB* db : {lobRows_, lobKey_, lobs_}) {
    if (db != nullptr) CheckDb(db->close(db, 0), "LOB file close");
  }
  for (DB* db : index_) {
    if (db != nullptr) CheckDb(db->close(db, 0), "index close");
  }
  CheckDb(key_->close(key_, 0), "key close");
  CheckDb(rows_->close(rows_, 0), "rows close");
  BareEnvClose(env_, mutex_, true);
}

DB* BdbPeer::OpenFile(const char* name, uint32_t pageSize, bool duplicates, DBTYPE type) {
  // The database flags the store gives the same file: duplicates, and page
  // checksums on the B-trees.
  uint32_t caller = type == DB_RECNO ? SSM_OPEN_RECNO : SSM_OPEN_BTREE;
  if (duplicates) caller |= SSM_OPEN_DUP | SSM_OPEN_DUPSORT;
  const mds::storage::FileChoice choice = mds::storage::ChooseFile(inst_.ctl()->flags, caller);
  if (choice.type != type) std::abort();
  DB* db = nullptr;
  CheckDb(db_create(&db, env_, 0), "db_create");
  CheckDb(db->set_flags(db, choice.dbFlags), "set_flags");
  if (pageSize != 0) CheckDb(db->set_pagesize(db, pageSize), "set_pagesize");
  CheckDb(db->open(db, nullptr, name, nullptr, type,
                   DB_THREAD | DB_CREATE | DB_EXCL | DB_AUTO_COMMIT, 0),
          "db open");
  return db;
}

void BdbPeer::MakeRowKey(uint64_t n) {
  spi::PutBE64(rowKey_, keyBase_ + n);
  rowKey_[0] = 0;
}

template <typename Step>
void BdbPeer::InTransactions(uint64_t first, uint64_t count, int rowsPerTxn, Step step) {
  constexpr uint32_t beginFlags = 0;  // durability is the environment's (constructor)
  DB_TXN* txn = nullptr;
  int inTxn = 0;
  for (uint64_t n = first; n < first + count; ++n) {
    if (inTxn == 0) CheckDb(env_->txn_begin(env_, nullptr, &txn, beginFlags), "txn_begin");
    if (rowsPerTxn > 1) {
      DB_TXN* child = nullptr;
      CheckDb(env_->txn_begin(env_, txn, &child, beginFlags), "child txn_begin");
      step(n, child);
      CheckDb(child->commit(child, 0), "child commit");
    } else {
      step(n, txn);
    }
    if (++inTxn == rowsPerTxn) {
      CheckDb(txn->commit(txn, 0), "commit");
      inTxn = 0;
    }
  }
  if (inTxn != 0) CheckDb(txn->commit(txn, 0), "commit");
}

void BdbPeer::PutRow(DB_TXN* txn, uint32_t flags) {
  MDS_FEEDBACK fb = spi::testing::NewFeedback();
  CheckRow(mds::data::EncodeRow(rec_, &fb, 0), "encode", fb);
  const uint8_t* stored = (rec_->flags & SES_ROW_DEFLATED) != 0 ? rec_->packed : rec_->record;
  DBT k = Bytes(rowKey_, sizeof rowKey_);
  DBT v = Bytes(stored, rec_->storedLength);
  CheckDb(rows_->put(rows_, txn, &k, &v, flags), "row put");
}

void BdbPeer::PutKey(DB* file, bool unique, std::span<const uint8_t> image, DB_TXN* txn) {
  DBT k = Bytes(image.data(), image.size());
  DBT v = Bytes(rowKey_, sizeof rowKey_);
  CheckDb(file->put(file, txn, &k, &v, unique ? DB_NOOVERWRITE : DB_NODUPDATA), "key put");
}

void BdbPeer::DeleteKey(DB* file, bool /*unique*/, std::span<const uint8_t> image, DB_TXN* txn) {
  // By exact image and row key through a write-locked cursor, in unique
  // and duplicate files alike.
  DBC* c = nullptr;
  CheckDb(file->cursor(file, txn, &c, 0), "cursor");
  DBT k = Bytes(image.data(), image.size());
  DBT v = Bytes(rowKey_, sizeof rowKey_);
  CheckDb(c->get(c, &k, &v, DB_GET_BOTH | DB_RMW), "key get");
  CheckDb(c->del(c, 0), "key del");
  CheckDb(c->close(c), "cursor close");
}

DBT BdbPeer::StoredInto() {
  return (rec_->flags & SES_ROW_DEFLATED) != 0 ? Into(rec_->packed, rec_->packedSize)
                                                : Into(rec_->record, rec_->recordSize);
}

void BdbPeer::TakeStored(uint32_t size, MDS_FEEDBACK* fb) {
  if ((rec_->flags & SES_ROW_DEFLATED) != 0) {
    CheckRow(mds::data::InflateStored(rec_, size, fb), "inflate", *fb);
  } else {
    rec_->storedLength = rec_->recordLength = size;
  }
}

void BdbPeer::ReadRow(DB_TXN* txn) {
  DBT k = Bytes(rowKey_, sizeof rowKey_);
  DBT v = StoredInto();
  CheckDb(rows_->get(rows_, txn, &k, &v, DB_RMW), "row get");
  MDS_FEEDBACK fb = spi::testing::NewFeedback();
  TakeStored(v.size, &fb);
  CheckRow(mds::data::DecodeRecord(rec_, rec_->recordLength, &fb), "decode", fb);
}

void BdbPeer::Insert(uint64_t first, uint64_t count, int rowsPerTxn) {
  InTransactions(first, count, rowsPerTxn, [&](uint64_t n, DB_TXN* txn) {
    table_.Fill(image_.data(), n);
    MakeRowKey(n);
    PutRow(txn, DB_NOOVERWRITE);
    PutKey(key_, true, table_.KeyImage(0, image_.data()), txn);
    for (int i = 0; i < indexes_; ++i) {
      PutKey(index_[i], kMixedIndexList[i].unique, table_.KeyImage(i + 1, image_.data()), txn);
    }
  });
}

void BdbPeer::FindRow(uint64_t n, DB_TXN* txn) {
  table_.Fill(image_.data(), n);
  const std::span<const uint8_t> image = table_.KeyImage(0, image_.data());
  DBT k = Bytes(image.data(), image.size());
  DBT v{};
  v.data = rowKey_;
  v.ulen = sizeof rowKey_;
  v.flags = DB_DBT_USERMEM;
  CheckDb(key_->get(key_, txn, &k, &v, 0), "key get");
  ReadRow(txn);
}

void BdbPeer::Update(uint64_t first, uint64_t count, int rowsPerTxn) {
  InTransactions(first, count, rowsPerTxn, [&](uint64_t n, DB_TXN* txn) {
    FindRow(n, txn);
    table_.Change(image_.data(), n);
    PutRow(txn, 0);
  });
}

void BdbPeer::Delete(uint64_t first, uint64_t count, int rowsPerTxn) {
  InTransactions(first, count, rowsPerTxn, [&](uint64_t n, DB_TXN* txn) {
    FindRow(n, txn);
    DeleteKey(key_, true, table_.KeyImage(0, image_.data()), txn);
    for (int i = 0; i < indexes_; ++i) {
      DeleteKey(index_[i], kMixedIndexList[i].unique, table_.KeyImage(i + 1, image_.data()), txn);
    }
    DBT k = Bytes(rowKey_, sizeof rowKey_);
    CheckDb(rows_->del(rows_, txn, &k, 0), "row del");
  });
}

template <typename Each>
uint64_t BdbPeer::WalkRows(Each each) {
  DBC* c = nullptr;
  CheckDb(rows_->cursor(rows_, nullptr, &c, 0), "cursor");
  DBT k = Into(rowKey_, sizeof rowKey_);
  DBT v = StoredInto();
  MDS_FEEDBACK fb = spi::testing::NewFeedback();
  uint64_t seen = 0;
  int rc;
  while ((rc = c->get(c, &k, &v, DB_NEXT)) == 0) {
    TakeStored(v.size, &fb);
    each();
    ++seen;
  }
  if (rc != DB_NOTFOUND) CheckDb(rc, "cursor next");
  CheckDb(c->close(c), "cursor close");
  return seen;
}

uint64_t BdbPeer::Scan() {
  // The store's read-ahead buffer: 32 KB, and at least a page.
  uint32_t pageSize = 0;
  CheckDb(rows_->get_pagesize(rows_, &pageSize), "get_pagesize");
  const uint32_t aheadBytes = std::max<uint32_t>(32 * 1024, (pageSize + 1023) / 1024 * 1024);
  if (ahead_.size() < aheadBytes) ahead_.assign(aheadBytes, 0);
  DBC* c = nullptr;
  CheckDb(rows_->cursor(rows_, nullptr, &c, DB_READ_COMMITTED), "cursor");
  DBT k{};
  DBT whole = Into(ahead_.data(), ahead_.size());
  const DBT into = StoredInto();
  MDS_FEEDBACK fb = spi::testing::NewFeedback();
  uint64_t seen = 0;
  int rc;
  while ((rc = c->get(c, &k, &whole, DB_NEXT | DB_MULTIPLE_KEY)) == 0) {
    void* at = nullptr;
    DB_MULTIPLE_INIT(at, &whole);
    for (;;) {
      uint8_t* key = nullptr;
      uint8_t* value = nullptr;
      uint32_t keyLength = 0;
      uint32_t valueLength = 0;
      DB_MULTIPLE_KEY_NEXT(at, &whole, key, keyLength, value, valueLength);
      if (value == nullptr) break;
      if (keyLength > sizeof rowKey_ || valueLength > into.ulen) std::abort();
      std::memcpy(rowKey_, key, keyLength);
      CheckRow(mds::data::ReadStoredRowInPlace(rec_, {value, valueLength}, &fb), "read", fb);
      ++seen;
    }
  }
  if (rc != DB_NOTFOUND) CheckDb(rc, "cursor next");
  CheckDb(c->close(c), "cursor close");
  return seen;
}

uint64_t BdbPeer::UpdateAtCursor(int rowsPerTxn) {
  constexpr uint32_t beginFlags = 0;  // durability is the environment's (constructor)
  DBT k = Into(rowKey_, sizeof rowKey_);
  DBT none{};  // the last row's record, not read again at the reposition
  none.flags = DB_DBT_PARTIAL;
  MDS_FEEDBACK fb = spi::testing::NewFeedback();
  DB_TXN* txn = nullptr;
  DBC* c = nullptr;
  uint64_t updated = 0;
  int inTxn = 0;
  for (;;) {
    if (txn == nullptr) {
      CheckDb(env_->txn_begin(env_, nullptr, &txn, beginFlags), "txn_begin");
      CheckDb(rows_->cursor(rows_, txn, &c, 0), "cursor");
      if (updated != 0) {
        k.size = sizeof rowKey_;
        CheckDb(c->get(c, &k, &none, DB_SET | DB_RMW), "cursor set");
      }
    }
    // Read into the buffer the encoder wrote the last row from.
    DBT v = StoredInto();
    const int rc = c->get(c, &k, &v, (updated != 0 ? DB_NEXT : DB_FIRST) | DB_RMW);
    if (rc == DB_NOTFOUND) break;
    CheckDb(rc, "cursor next");
    TakeStored(v.size, &fb);
    CheckRow(mds::data::DecodeRecord(rec_, rec_->recordLength, &fb), "decode", fb);
    table_.Bump(image_.data());
    CheckRow(mds::data::EncodeRow(rec_, &fb, 0), "encode", fb);
    DBT current{};
    DBT stored = Bytes((rec_->flags & SES_ROW_DEFLATED) != 0 ? rec_->packed : rec_->record,
                       rec_->storedLength);
    CheckDb(c->put(c, &current, &stored, DB_CURRENT), "cursor put");
    ++updated;
    if (++inTxn == rowsPerTxn) {
      CheckDb(c->close(c), "cursor close");
      CheckDb(txn->commit(txn, 0), "commit");
      txn = nullptr;
      inTxn = 0;
    }
  }
  CheckDb(c->close(c), "cursor close");
  CheckDb(txn->commit(txn, 0), "commit");
  return updated;
}

void BdbPeer::CreateIndex(int i) {
  if (index_[i] != nullptr || i >= table_.indexes()) std::abort();
  const bool unique = kMixedIndexList[i].unique;
  DB* file = OpenFile(IndexFileName(i).c_str(), table_.indexPageSize(i), !unique);
  index_[i] = file;
  MDS_FEEDBACK fb = spi::testing::NewFeedback();
  // The store's fill: the rows read without a transaction, the entries put
  // kFillBatchRows to a transaction, each commit synced as the peer's are.
  constexpr uint32_t beginFlags = 0;  // durability is the environment's (constructor)
  DB_TXN* txn = nullptr;
  uint32_t inTxn = 0;
  WalkRows([&] {
    CheckRow(mds::data::DecodeRecord(rec_, rec_->recordLength, &fb), "decode", fb);
    if (txn == nullptr) CheckDb(env_->txn_begin(env_, nullptr, &txn, beginFlags), "txn_begin");
    PutKey(file, unique, table_.KeyImage(i + 1, image_.data()), txn);
    if (++inTxn == mds::data::kFillBatchRows) {
      CheckDb(txn->commit(txn, 0), "commit");
      txn = nullptr;
      inTxn = 0;
    }
  });
  if (txn != nullptr) CheckDb(txn->commit(txn, 0), "commit");
}

void BdbPeer::DropIndex(int i) {
  DB* file = index_[i];
  if (file == nullptr) return;
  index_[i] = nullptr;
  CheckDb(file->close(file, 0), "index close");
  CheckDb(env_->dbremove(env_, nullptr, IndexFileName(i).c_str(), nullptr, DB_AUTO_COMMIT),
          "dbremove");
}

void BdbPeer::Checkpoint() { CheckDb(env_->txn_checkpoint(env_, 0, 0, DB_FORCE), "checkpoint"); }

uint64_t BdbPeer::rows() const {
  DB_BTREE_STAT* stat = nullptr;
  CheckDb(rows_->stat(rows_, nullptr, &stat, 0), "stat");
  const uint64_t n = stat->bt_nkeys;
  std::free(stat);
  return n;
}

namespace {

// The store's LOB segment, and its LOB file's page size.
constexpr std::size_t kLobSegment = 32704;
constexpr uint32_t kLobPageSize = 65536;
// The stored row of (ID, DOC): the ID and the LOB's 80-byte reference.
constexpr std::size_t kLobRowBytes = 4 + 80;

}  // namespace

void BdbPeer::WriteLobs(uint64_t first, uint64_t count, std::span<const uint8_t> bytes,
                        int rowsPerTxn) {
  if (lobs_ == nullptr) {
    lobRows_ = OpenFile("lobrows.db", 0, false);
    lobKey_ = OpenFile("lobkey.db", 0, false);
    lobs_ = OpenFile("lobs.db", kLobPageSize, false, DB_RECNO);
    lobDirectory_.assign(kLobSegment, 0);
  }
  uint8_t row[kLobRowBytes]{};
  // A segment's put commits on its own without waiting for the disk: the
  // commit of the row that names it syncs the log past it.
  auto putSegment = [&](DBT* k, DBT* v, const char* what) {
    DB_TXN* own = nullptr;
    CheckDb(env_->txn_begin(env_, nullptr, &own, DB_TXN_NOSYNC), "segment txn_begin");
    CheckDb(lobs_->put(lobs_, own, k, v, 0), what);
    CheckDb(own->commit(own, 0), "segment commit");
  };
  InTransactions(first, count, rowsPerTxn, [&](uint64_t n, DB_TXN* txn) {
    const uint32_t firstRecord = lastLobRecord_ + 1;
    db_recno_t id = 0;
    DBT k = Bytes(&id, sizeof id);
    uint32_t segments = 0;
    for (std::size_t at = 0; at < bytes.size(); at += kLobSegment, ++segments) {
      id = ++lastLobRecord_;
      DBT v = Bytes(bytes.data() + at, std::min(kLobSegment, bytes.size() - at));
      putSegment(&k, &v, "segment put");
    }
    if (segments > 0) {  // the store finishes every LOB with a directory segment
      id = ++lastLobRecord_;
      DBT v = Bytes(lobDirectory_.data(), 4 + 4 * segments);
      putSegment(&k, &v, "directory put");
    }
    const auto rowId = static_cast<uint32_t>(n);
    spi::PutBE32(row, rowId);
    spi::PutBE32(row + 4, firstRecord);
    spi::PutBE32(row + 8, lastLobRecord_ - firstRecord + 1);
    MakeRowKey(n);
    DBT rk = Bytes(rowKey_, sizeof rowKey_);
    DBT rv = Bytes(row, sizeof row);
    CheckDb(lobRows_->put(lobRows_, txn, &rk, &rv, 0), "LOB row put");
    DBT pk = Bytes(row, 4);
    CheckDb(lobKey_->put(lobKey_, txn, &pk, &rk, DB_NOOVERWRITE), "LOB key put");
  });
}

uint64_t BdbPeer::ReadLobs(std::span<uint8_t> into) {
  DBC* c = nullptr;
  CheckDb(lobRows_->cursor(lobRows_, nullptr, &c, 0), "cursor");
  uint8_t key[8];
  uint8_t row[kLobRowBytes];
  DBT k = Into(key, sizeof key);
  DBT v = Into(row, sizeof row);
  uint64_t bytes = 0;
  int rc;
  while ((rc = c->get(c, &k, &v, DB_NEXT)) == 0) {
    db_recno_t id = spi::GetBE32(row + 4);
    const uint32_t records = spi::GetBE32(row + 8);
    DBT sk = Bytes(&id, sizeof id);
    DBT sv{};
    sv.flags = DB_DBT_USERMEM;
    if (records > 1) {
      // The directory first, as a reader finds the segments through it.
      db_recno_t directory = id + records - 1;
      DBT dk = Bytes(&directory, sizeof directory);
      sv.data = lobDirectory_.data();
      sv.ulen = static_cast<u_int32_t>(lobDirectory_.size());
      CheckDb(lobs_->get(lobs_, nullptr, &dk, &sv, 0), "directory get");
    }
    std::size_t at = 0;
    for (uint32_t i = 0; i < (records > 1 ? records - 1 : 1); ++i, ++id) {
      sv.data = into.data() + at;
      sv.ulen = static_cast<u_int32_t>(into.size() - at);
      CheckDb(lobs_->get(lobs_, nullptr, &sk, &sv, 0), "segment get");
      at += sv.size;
    }
    bytes += at;
  }
  if (rc != DB_NOTFOUND) CheckDb(rc, "cursor next");
  CheckDb(c->close(c), "cursor close");
  return bytes;
}

}  // namespace kyo::bench
