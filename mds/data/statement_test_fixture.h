// Test fixture of the statement tests: the tie fixture's store with tables
// made for them, statements acquired through the session handle's slot,
// rows set column by column in the statement's row buffer, and every
// record of a table set's files read back through the storage layer, so
// that a test compares what the files hold before and after a call.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "mds/admin/cts_blocks.h"
#include "mds/data/mds_stbl_lobl.h"
#include "mds/data/statement.h"
#include "mds/data/tie_test_fixture.h"
#include "mds/directory/cts_entry.h"
#include "mds/rowtable/lob_slot.h"
#include "mds/session/mds_ses_hdl.h"
#include "mds/storage/storage.h"
#include "spi/return_codes.h"

namespace mds::data::testing {

using Bytes = std::vector<uint8_t>;
// Every record of one file, key to values in file order.
using FileRecords = std::multimap<Bytes, Bytes>;

// Items: a primary key, a unique index and a non-unique index.
inline TableSketch Items(std::string table = "ITEMS") {
  TableSketch sketch = Table("S", std::move(table),
                         {{"ID", "INTEGER"},
                          {"CODE", "CHAR", 8},
                          {"NAME", "VARCHAR", 40},
                          {"NOTE", "CHAR", 10, 0x1}});
  sketch.key = KeySketch{"PK", {1}};
  sketch.indexes = {IndexSketch{"IX_CODE", {2}, 0x1}, IndexSketch{"IX_NAME", {3}}};
  return sketch;
}

// A table with a LOB column besides its key; `docOptions` are the LOB
// column's options.
inline TableSketch Docs(uint32_t docOptions = 0x1) {
  TableSketch sketch = Table("S", "DOCS", {{"ID", "INTEGER"}, {"DOC", "BLOB", 0, docOptions}});
  sketch.key = KeySketch{"PK", {1}};
  return sketch;
}

// A table with neither primary key nor index.
inline TableSketch Notes() { return Table("S", "NOTES", {{"ID", "INTEGER"}, {"TEXT", "VARCHAR", 20}}); }

class StatementTest : public TieTest {
 protected:
  using PFN_Acquire = int32_t (*)(MDS_SES_HDL*, const MDS_EXT_TBLREF*, int32_t, MDS_STBL_STMT**,
                                  MDS_FEEDBACK*, uint32_t);

  // Acquires through the session handle's slot, as callers do.
  int32_t AcquireStmt(MDS_SES_HDL* ses, const TableSketch& sketch, MDS_STBL_STMT** out,
                      uint32_t options = 0) {
    const MDS_EXT_TBLREF ref = mds::testing::TableRef(sketch);
    fb_ = NewFeedback();
    auto acquire = reinterpret_cast<PFN_Acquire>(MdsSesSlot(*ses, MDS_SES_SLOT_STATEMENT));
    return acquire(ses, &ref, kDsVersion, out, &fb_, options);
  }
  MDS_STBL_STMT* Stmt(MDS_SES_HDL* ses, const TableSketch& sketch) {
    MDS_STBL_STMT* stmt = nullptr;
    EXPECT_EQ(AcquireStmt(ses, sketch, &stmt), 0) << fb_.MdsTxt;
    return stmt;
  }
  int32_t Release(MDS_STBL_STMT* stmt, uint32_t mode = 0) {
    fb_ = NewFeedback();
    return stmt->release(stmt, &fb_, mode);
  }
  int32_t Insert(MDS_STBL_STMT* stmt) {
    fb_ = NewFeedback();
    return stmt->insert(stmt, &fb_);
  }
  int32_t Update(MDS_STBL_STMT* stmt) {
    fb_ = NewFeedback();
    return stmt->update(stmt, &fb_);
  }
  int32_t Delete(MDS_STBL_STMT* stmt) {
    fb_ = NewFeedback();
    return stmt->remove(stmt, &fb_);
  }

  // --- Rows of Items ---------------------------------------------------------
  static MDS_RRS_COL& Col(MDS_STBL_STMT* stmt, int i) { return stmt->head.columns[i]; }
  static void ClearRow(MDS_STBL_STMT* stmt) {
    std::memset(stmt->head.rowBuffer, 0, stmt->head.table->rowLen);
  }
  static void SetInt(MDS_STBL_STMT* stmt, int col, int32_t v) {
    std::memcpy(Col(stmt, col).value, &v, 4);
  }
  static void SetChar(MDS_STBL_STMT* stmt, int col, std::string_view text) {
    MDS_RRS_COL& c = Col(stmt, col);
    std::memset(c.value, ' ', c.valLen);
    std::memcpy(c.value, text.data(), std::min<std::size_t>(text.size(), c.valLen));
  }
  static void SetVarying(MDS_STBL_STMT* stmt, int col, std::string_view text) {
    MDS_RRS_COL& c = Col(stmt, col);
    const auto n = static_cast<uint16_t>(text.size());
    std::memcpy(c.value, &n, 2);
    std::memcpy(c.value + 2, text.data(), n);
  }
  static void SetNull(MDS_STBL_STMT* stmt, int col) {
    *Col(stmt, col).nullByte |= Col(stmt, col).mapBit;
  }
  // One row of Items; a null note sets its null bit.
  static void SetItem(MDS_STBL_STMT* stmt, int32_t id, std::string_view code,
                      std::string_view name, const char* note) {
    ClearRow(stmt);
    SetInt(stmt, 0, id);
    SetChar(stmt, 1, code);
    SetVarying(stmt, 2, name);
    if (note != nullptr) {
      SetChar(stmt, 3, note);
    } else {
      SetNull(stmt, 3);
    }
  }
  // Writes a LOB of `bytes` (byte i is byteAt(i)) into the second list of
  // LOB column `col`, finished, and names it in the row.
  template <typename ByteAt>
  static void WriteLob(MDS_STBL_STMT* stmt, int col, std::size_t bytes, ByteAt byteAt) {
    MDS_RRS_COL& doc = Col(stmt, col);
    MDS_STBL_LOBL* second = doc.pLobUpd;
    ASSERT_NE(second, nullptr);
    MDS_FEEDBACK fb = NewFeedback();
    ASSERT_EQ(second->control(second, MDS_LOB_RESET, &fb, 0), 0) << fb.MdsTxt;
    for (std::size_t at = 0; at < bytes;) {
      const std::size_t n = std::min<std::size_t>(second->exchangeCapacity, bytes - at);
      for (std::size_t i = 0; i < n; ++i) second->exchange[i] = byteAt(at + i);
      second->exchangeLength = static_cast<uint16_t>(n);
      ASSERT_EQ(second->write(second, &fb, 0), 0) << fb.MdsTxt;
      at += n;
    }
    ASSERT_EQ(second->control(second, MDS_LOB_FINISH, &fb, 0), 0) << fb.MdsTxt;
    mds::rowtable::PutLobSlot(doc.value, second->token);
  }
  static Bytes Row(MDS_STBL_STMT* stmt) {
    return Bytes(stmt->head.rowBuffer, stmt->head.rowBuffer + stmt->head.table->rowLen);
  }

  // --- What the files hold ------------------------------------------------------
  static SES_STBL_DSC* TieOf(MDS_STBL_STMT* stmt) { return stmt->head.format->table; }

  // Read in `txn` while a unit of work holds what it wrote.
  static FileRecords Records(SPC_DBF* file, SPC_TXN* txn = nullptr) {
    FileRecords all;
    mds::storage::Cursor cursor;
    EXPECT_TRUE(cursor.Open(file, txn).ok());
    Bytes key(2048), value(70000);
    for (;;) {
      uint32_t keyLength = 0, valueLength = 0;
      const auto answer = cursor.Get(mds::storage::CursorMove::kNext, key, &keyLength, value,
                                     &valueLength);
      if (!answer.ok()) {
        EXPECT_EQ(answer.outcome, mds::storage::Outcome::kNotFound);
        break;
      }
      all.emplace(Bytes(key.begin(), key.begin() + keyLength),
                  Bytes(value.begin(), value.begin() + valueLength));
    }
    return all;
  }

  // Every file of the statement's table set: data file, key and index
  // files, LOB file.
  static std::map<std::string, FileRecords> Files(MDS_STBL_STMT* stmt, SPC_TXN* txn = nullptr) {
    SES_STBL_DSC* dsc = TieOf(stmt);
    std::map<std::string, FileRecords> files;
    files["data"] = Records(&dsc->tableSet->file, txn);
    for (int k = 0; k < MDS_KEY_ENTRIES; ++k) {
      if (dsc->keys[k].part != nullptr) {
        files["key" + std::to_string(k)] = Records(&dsc->keys[k].part->file, txn);
      }
    }
    if (dsc->lobPart != nullptr) files["lob"] = Records(&dsc->lobPart->file, txn);
    return files;
  }
  static std::size_t RowCount(MDS_STBL_STMT* stmt, SPC_TXN* txn = nullptr) {
    return Records(&TieOf(stmt)->tableSet->file, txn).size();
  }
  // The unit of work a test reads in while it is open, else none.
  static SPC_TXN* UnitOf(MDS_SES_HDL* ses) {
    return (ses->session->flags & (SES_UOW_EXPLICIT | SES_UOW_IMPLICIT)) != 0
               ? &ses->session->unitOfWork
               : nullptr;
  }
  // The row key the last write used.
  static Bytes LastRowKey(MDS_STBL_STMT* stmt) {
    Bytes key(8, 0);
    std::memcpy(key.data() + 1, stmt->head.lastRowKey, 7);
    return key;
  }
};

}  // namespace mds::data::testing
