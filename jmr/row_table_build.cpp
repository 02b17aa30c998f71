/*
 * Builds the Java MDSRTbl object for a store row table, together with the native descriptor block
 * that stands behind it. Jmr_RTblAcquire allocates the block with room for its LOB blocks,
 * registers a token for it and allocates its work areas. It then calls Fill, which creates the
 * Java object and copies the table's fields into it. Fill builds one MDSVCol per column through
 * Jmr_VColBuild and one MDSBlob or MDSClob per LOB column through Jmr_LobAcquire, then wraps the
 * row buffer in a direct buffer. Each Java object gets its native block's token in ntvDsc, and
 * each native block keeps only a weak reference to its object. Any failure returns the exception
 * code, and a block that already holds its token is released through Abandon.
 */
#include "jmr/row_table_build.h"

#include "jmr/block_release.h"
#include "jmr/bridge_heap.h"
#include "jmr/build_steps.h"
#include "jmr/class_table.h"
#include "jmr/global_refs.h"
#include "jmr/raisers.h"
#include "jmr/row_callbacks.h"
#include "jmr/row_table_shape.h"
#include "jmr/shared/local_ref.h"
#include "jmr/utf8_text.h"
#include "jmr/value_work_areas.h"
#include "mds/data/mds_stbl_lobl.h"
#include "mds/registry/ds_registry.h"
#include "spi/feedback.h"
#include "spi/return_codes.h"
#include "spi/row_table.h"
#include "spi/token.h"

namespace jmr {
namespace {

namespace rf = jfld::MDSRTbl;
namespace vf = jfld::MDSRTbl_MDSVCol;
constexpr int32_t kRTbl = jcls::MDSRTbl;
constexpr int32_t kVCol = jcls::MDSRTbl_MDSVCol;

// A column whose adtCat equals this value gets a LOB block and a LOB object in Fill.
constexpr uint8_t kCatLob = 15;
// A LOB column whose mdsAdt equals this value becomes an MDSBlob; any other LOB column becomes an
// MDSClob.
constexpr uint8_t kAdtBlob = 150;
constexpr uint32_t kIcpcFmtid = 0x065D0894;

constexpr char kStepGlobalRef[] = "JMR - RTBL acquire RTBL GlobalRef";
constexpr char kStepVcolSet[] = "JMR - RTBL vcolSet invalid";
constexpr char kStepLoblSet[] = "JMR - RTBL loblSet invalid";
constexpr char kStepVBuf[] = "JMR - RTBL vBuf Put";
constexpr char kStepCharSet[] = "JMR - RTBL charSet Put";
constexpr char kNoByteBuffer[] = "JMR - RTBL JVM no ByteBuffer API";
constexpr char kStepNewDBuf[] = "JMR - RTBL JVM new DBuf";

// The catalogue record of the column's native type, or null.
const MDS_NDTDEF* NativeType(const MDS_RRS_TBL* table, const MDS_RRS_COL* column) {
  return NativeTypeRecord(table->pMdsVector, column->ntvRNum);
}

// A direct buffer over `bytes`; null with an exception pending, or thrown
// as `step` with the no-ByteBuffer text.
jobject DirectBuffer(ObjectAccess& a, void* bytes, jlong length, const char* step) {
  return jmr::DirectBuffer(a, bytes, length, step, kNoByteBuffer);
}

// The counts of the store row table into the MDSRTbl, in field order.
struct CountField {
  // field is the MDSRTbl field id, count is the pointer-to-member read from the store table, and
  // step names the failure reported if the put fails.
  int32_t field;
  uint16_t MDS_RRS_TBL::*count;
  const char* step;
};
// Fill walks this table in order and writes each count as a Java short.
constexpr CountField kCounts[] = {
    {rf::tId, &MDS_RRS_TBL::tId, "JMR - RTBL tId Put"},
    {rf::rowLen, &MDS_RRS_TBL::rowLen, "JMR - RTBL rowLen Put"},
    {rf::nullVecLen, &MDS_RRS_TBL::nullVecLen, "JMR - RTBL nullVecLen Put"},
    {rf::cntNullCol, &MDS_RRS_TBL::cntNullCol, "JMR - RTBL cntNullCol Put"},
    {rf::cntVaryCol, &MDS_RRS_TBL::cntVaryCol, "JMR - RTBL cntVaryCol Put"},
    {rf::cntLobCol, &MDS_RRS_TBL::cntLobCol, "JMR - RTBL cntLobCol Put"},
    {rf::cntLobEds, &MDS_RRS_TBL::cntLobEds, "JMR - RTBL cntLobEds Put"},
    {rf::cntVirtCol, &MDS_RRS_TBL::cntVirtCol, "JMR - RTBL cntVirtCol Put"},
    {rf::cntSpecCol, &MDS_RRS_TBL::cntSpecCol, "JMR - RTBL cntSpecCol Put"},
    {rf::cntEvdCol, &MDS_RRS_TBL::cntEvdCol, "JMR - RTBL cntEvdCol Put"},
    {rf::cntMueCol, &MDS_RRS_TBL::cntMueCol, "JMR - RTBL cntMueCol Put"},
    {rf::cntPkdCol, &MDS_RRS_TBL::cntPkdCol, "JMR - RTBL cntPkdCol Put"},
};

// Releases a block that a build could not finish.
void Abandon(JMR_RTBL_DSC* block) {
  // The block already holds its token here, so ReleaseRowTableBlock frees it and the store table
  // stays with the caller.
  MDS_FEEDBACK fb = spi::PrivateFeedback();
  ReleaseRowTableBlock(block, Holder::kCaller, &fb);
}

// Steps 4 to 10 of the build, on a block that holds its token: the
// MDSRTbl's local reference into *out.
int32_t Fill(ObjectAccess& a, JMR_RTBL_DSC* block, jobject instanceObject, jobject tableRef,
             jobject* out) {
  MDS_SPI_DSC* dsc = a.dsc();
  MDS_RRS_TBL* table = block->storeTable;
  const int32_t columns = table->vcolCnt;
  const int32_t lobs = table->cntLobCol;
  // Reserves local references for the whole build up front, so the loops below never run out
  // partway through.
  if (!a.Room(RowTableLocalRoom(columns, lobs))) return MDS_RET_SPIJNIEXCP;

  LocalRef object(dsc, a.New(kRTbl, instanceObject, static_cast<jshort>(block->type),
                             static_cast<jshort>(lobs), static_cast<jshort>(columns)));
  if (object.get() == nullptr) return MDS_RET_SPIJNIEXCP;
  // Only a weak reference is kept, so the native block does not keep the Java object alive.
  block->object = NewWeakRef(object.get());
  if (block->object == nullptr) return StepFailed(a, kStepGlobalRef);
  jobject self = object.get();

  // With no pMdsVector, edsProp is stored as 0.
  const int32_t edsProp =
      table->pMdsVector != nullptr ? static_cast<int32_t>(table->pMdsVector->edsProp) : 0;
  if (!a.PutInt(self, kRTbl, rf::ntvDsc, static_cast<int32_t>(block->token),
                "JMR - RTBL ntvDsc Put") ||
      !a.PutInt(self, kRTbl, rf::edsProp, edsProp, "JMR - RTBL edsProp Put") ||
      !a.PutObject(self, kRTbl, rf::tblRef, tableRef, "JMR - RTBL tblRef Put")) {
    return MDS_RET_SPIJNIEXCP;
  }
  for (const CountField& c : kCounts) {
    if (!a.PutShort(self, kRTbl, c.field, table->*c.count, c.step)) return MDS_RET_SPIJNIEXCP;
  }
  if (!a.PutBoolean(self, kRTbl, rf::hasRow, false, "JMR - RTBL hasRow Put")) {
    return MDS_RET_SPIJNIEXCP;
  }

  // A null charSet stays a null Java field, and no global reference is taken for it.
  LocalRef charSet(dsc, table->charSet != nullptr ? a.env()->NewStringUTF(table->charSet)
                                                  : nullptr);
  if (table->charSet != nullptr && charSet.get() == nullptr) {
    return StepFailed(a, kStepCharSet);
  }
  if (!a.PutObject(self, kRTbl, rf::charSet, charSet.get(), kStepCharSet)) return 81;
  if (charSet.get() != nullptr) {
    block->charSetString = NewGlobalRef(dsc, charSet.get());
    if (block->charSetString == nullptr) return StepFailed(a, kStepCharSet);
  }
  // The UTF-8 flag is worked out from the native name, so it is set even when charSet is null.
  block->utf8CharSet = NamesUtf8(table->charSet);

  LocalRef vcolSet(dsc), loblSet(dsc);
  if (!a.GetObject(self, kRTbl, rf::vcolSet, vcolSet, kStepVcolSet)) return 81;
  // The step named for a failure of the row-buffer wrapper depends on whether LOB columns exist:
  // the LOB array's step if they do, the column array's step if not.
  const char* lastStep = kStepVcolSet;
  if (lobs > 0) {
    block->lobResetCb = &Jmr_LobResetAfterExec;
    block->lobRefreshCb = &Jmr_LobRefreshAfterFetch;
    lastStep = kStepLoblSet;
    if (!a.GetObject(self, kRTbl, rf::loblSet, loblSet, kStepLoblSet)) return 81;
    // The LOB blocks sit directly after the JMR_RTBL_DSC in the same allocation, which was
    // requested with RowTableBlockBytes(cntLobCol).
    block->lobBlocks = reinterpret_cast<JMR_LOB_DSC*>(block + 1);
    block->lobCount = static_cast<int16_t>(lobs);
  }

  int16_t lobIndex = 0;
  for (int32_t i = 0; i < columns; ++i) {
    MDS_RRS_COL* column = &table->vcolSet[i];
    const auto colIndex = static_cast<int16_t>(i);
    int16_t thisLob = -1;
    // Only the first cntLobCol LOB-category columns get LOB blocks. For example, with cntLobCol 2
    // and three such columns, the third gets thisLob -1 and is built as a plain column.
    if (column->adtCat == kCatLob && lobIndex < lobs) {
      thisLob = lobIndex++;
      jobject lob = nullptr;
      if (Jmr_LobAcquire(a, self, &lob, &block->lobBlocks[thisLob], block, column, colIndex,
                         thisLob, block->type) != 0) {
        return 81;
      }
      // Wrapping each element in a scoped LocalRef frees it once it is stored in the array, so the
      // reserved local room is not used up column by column.
      LocalRef held(dsc, lob);
      if (!a.PutElement(loblSet.get(), thisLob, held, kStepLoblSet)) return 81;
    }
    jobject vcol = nullptr;
    if (Jmr_VColBuild(a, self, &vcol, table, column, colIndex, thisLob) != 0) return 81;
    LocalRef held(dsc, vcol);
    if (!a.PutElement(vcolSet.get(), i, held, kStepVcolSet)) return 81;
  }

  // Wraps the store table's row buffer in place, rowLen bytes long, so Java reads rows without
  // copying them.
  LocalRef vBuf(dsc, DirectBuffer(a, table->pRowBuf, table->rowLen, lastStep));
  if (vBuf.get() == nullptr) return 81;
  if (!a.PutObject(self, kRTbl, rf::vBuf, vBuf.get(), kStepVBuf)) return 81;
  *out = object.release();
  return 0;
}

}  // namespace

int32_t Jmr_RTblAcquire(ObjectAccess& a, JMR_INS_HDL* instance, jobject instanceObject,
                        jobject tableRef, int16_t type, MDS_RRS_TBL* table,
                        JMR_RTBL_DSC** out, jobject* object) {
  *out = nullptr;
  *object = nullptr;
  // A single allocation holds the descriptor and its LOB blocks.
  auto* block = static_cast<JMR_RTBL_DSC*>(AllocBlock(RowTableBlockBytes(table->cntLobCol)));
  if (block == nullptr) {
    // The native ends here: 81, never a success code, so that the caller
    // gives the store table back itself.
    a.call().Throw(jcls::OutOfMemoryError, kRtblFatal);
    return MDS_RET_SPIJNIEXCP;
  }
  // The block's idWord and the cvt FMTID are set before the token is acquired, so the block is
  // already marked with its format ids when it is registered.
  block->idWord = JMR_RTBL_DSC_FMTID;
  block->cvt.FMTID = kIcpcFmtid;
  block->instance = instance;
  block->storeTable = table;
  block->type = type;
  block->rowPresentCb = &Jmr_RowPresentCb;
  block->rowAbsentCb = &Jmr_RowAbsentCb;
  block->fb = spi::PrivateFeedback();
  if (!AcquireBlockToken(a, SPI_TOKCLS_RTBL, block, &block->fb, &block->token)) {
    // No token: the block is only memory, and the store table the caller's.
    spi::ClearIdWord(block);
    FreeBlock(block);
    return MDS_RET_SPIJNIEXCP;
  }
  // From this point the block holds a token, so every failure goes through Abandon and never
  // through FreeBlock directly.
  if (!AllocateWorkAreas(block)) {
    a.call().Throw(jcls::OutOfMemoryError, kRtblFatal);
    Abandon(block);
    return MDS_RET_SPIJNIEXCP;
  }
  // If Fill fails, *object stays null, because Fill sets it only on success.
  if (Fill(a, block, instanceObject, tableRef, object) != 0) {
    Abandon(block);
    return MDS_RET_SPIJNIEXCP;
  }
  *out = block;
  return 0;
}

int32_t Jmr_VColBuild(ObjectAccess& a, jobject rowTable, jobject* out, const MDS_RRS_TBL* table,
                      const MDS_RRS_COL* column, int16_t colIndex, int16_t lobIndex) {
  *out = nullptr;
  // Room for the column object and the encDtg array.
  if (!a.Room(2)) return MDS_RET_SPIJNIEXCP;
  const MDS_NDTDEF* type = NativeType(table, column);
  LocalRef made(a.dsc(), a.New(kVCol, rowTable, static_cast<jshort>(colIndex)));
  jobject v = made.get();
  if (v == nullptr) return MDS_RET_SPIJNIEXCP;
  const bool nullable = (column->options & MDS_COLOPT_NULLABLE) != 0;
  // mapByte is the offset of the column's null byte within the row buffer. For example, with
  // pRowBuf at P and nullByte at P+12, it is 12. Columns that are not nullable, or that lack
  // either pointer, store 0.
  const int32_t mapByte = nullable && column->nullByte != nullptr && table->pRowBuf != nullptr
                              ? static_cast<int32_t>(column->nullByte - table->pRowBuf)
                              : 0;
  // The new object's fields are zero already: only the others are stored,
  // which spares most columns several JNI calls.
  const auto putShort = [&](int32_t field, int32_t value, const char* step) {
    return value == 0 || a.PutShort(v, kVCol, field, value, step);
  };
  const auto putInt = [&](int32_t field, int32_t value, const char* step) {
    return value == 0 || a.PutInt(v, kVCol, field, value, step);
  };
  // The && chain stops at the first failed put, leaving that put's pending exception and step for
  // the caller.
  const bool filled =
      a.PutText(v, kVCol, vf::name, column->name, "JMR - VCOL name Put") &&
      putShort(vf::seqNo, column->seqNo, "JMR - VCOL seqNo Put") &&
      putInt(vf::options, static_cast<int32_t>(column->options), "JMR - VCOL options Put") &&
      putShort(vf::decP, column->decP, "JMR - VCOL DecP Put") &&
      putShort(vf::decS, column->decS, "JMR - VCOL DecS Put") &&
      putShort(vf::valLen, column->valLen, "JMR - VCOL valLen Put") &&
      putInt(vf::valOff, column->valOff, "JMR - VCOL valOff Put") &&
      putShort(vf::adtCat, column->adtCat, "JMR - VCOL adtCat Put") &&
      putShort(vf::mdsAdt, column->mdsAdt, "JMR - VCOL mdsAdt Put") &&
      putShort(vf::ntvAdt, column->ntvAdt, "JMR - VCOL ntvAdt Put") &&
      putShort(vf::ntvRNum, column->ntvRNum, "JMR - VCOL ntvRNum Put") &&
      putInt(vf::javaAdt, type != nullptr ? static_cast<int32_t>(type->javaAdt) : 0,
             "JMR - VCOL javaAdt") &&
      putInt(vf::propJavaAdt, type != nullptr ? static_cast<int32_t>(type->properties) : 0,
             "JMR - VCOL propJavaAdt") &&
      putInt(vf::typeJDBC, type != nullptr ? type->jdbcType : 0, "JMR - VCOL typeJDBC") &&
      putInt(vf::mapByte, mapByte, "JMR - VCOL mapByte Put") &&
      (column->mapBit == 0 ||
       a.PutByte(v, kVCol, vf::mapBit, column->mapBit, "JMR - VCOL mapBit Put"));
  if (!filled) return MDS_RET_SPIJNIEXCP;

  // The encDtg array is created and stored only when EncDtgOf yields at least one value; otherwise
  // the field is left unset.
  const EncDtg enc = EncDtgOf(column->adtCat, column->mdsAdt, column->decP, column->decS,
                              lobIndex);
  if (enc.count > 0) {
    LocalRef array(a.dsc(), a.env()->NewIntArray(enc.count));
    if (array.get() == nullptr) return StepFailed(a, "JMR - VCOL encDtg Put");
    a.env()->SetIntArrayRegion(static_cast<jintArray>(array.get()), 0, enc.count,
                               enc.values.data());
    if (!a.PutObject(v, kVCol, vf::encDtg, array.get(), "JMR - VCOL encDtg Put")) return 81;
  }
  *out = made.release();
  return 0;
}

int32_t Jmr_LobAcquire(ObjectAccess& a, jobject rowTable, jobject* out, JMR_LOB_DSC* lob,
                       JMR_RTBL_DSC* rt, MDS_RRS_COL* column, int16_t colIndex,
                       int16_t lobIndex, int16_t type) {
  *out = nullptr;
  // Room for the read buffer, the update buffer and the LOB object, with one to spare.
  if (!a.Room(4)) return MDS_RET_SPIJNIEXCP;
  MDS_SPI_DSC* dsc = a.dsc();
  lob->idWord = JMR_LOB_DSC_FMTID;
  lob->rowTable = rt;
  lob->column = column;
  lob->lobRead = column->pLobRead;
  lob->colIndex = colIndex;
  lob->lobIndex = lobIndex;
  // Failures report through the row table's feedback area, not through a feedback area of the LOB
  // block.
  if (!AcquireBlockToken(a, SPI_TOKCLS_MLOB, lob, &rt->fb, &lob->token)) {
    spi::ClearIdWord(lob);
    return MDS_RET_SPIJNIEXCP;
  }
  // On any failure below the token goes again, and the row table's
  // release finds no LOB block here.
  auto fail = [&] {
    ReleaseBlockToken(dsc, lob->token, SPI_TOKCLS_MLOB);
    DeleteWeakRef(lob->object);
    *lob = {};
    return MDS_RET_SPIJNIEXCP;
  };
  LocalRef tBuf(dsc), uBuf(dsc);
  // Without a read area the object gets a null read buffer.
  if (lob->lobRead != nullptr) {
    tBuf.reset(DirectBuffer(a, lob->lobRead->exchange, MDS_LOB_SEGMENT, kStepNewDBuf));
    if (tBuf.get() == nullptr) return fail();
  }
  // Read-query tables get no update buffer even when the column has an update area.
  if (type != JMR_RTBL_READ_QUERY) {
    lob->lobUpd = column->pLobUpd;
    if (lob->lobUpd != nullptr) {
      uBuf.reset(DirectBuffer(a, lob->lobUpd->exchange, MDS_LOB_SEGMENT, kStepNewDBuf));
      if (uBuf.get() == nullptr) return fail();
    }
  }
  const bool blob = column->mdsAdt == kAdtBlob;
  // The Java object takes one-based LOB and column indices. For example, lobIndex 0 and colIndex 3
  // are passed as 1 and 4.
  LocalRef made(dsc, a.New(blob ? jcls::MDSBlob : jcls::MDSClob, rowTable, tBuf.get(),
                           uBuf.get(), static_cast<jint>(column->options),
                           static_cast<jshort>(lobIndex + 1), static_cast<jshort>(colIndex + 1)));
  if (made.get() == nullptr) return fail();
  lob->object = NewWeakRef(made.get());
  if (lob->object == nullptr) {
    StepFailed(a, kStepGlobalRef);
    return fail();
  }
  // The token is written to the field id that matches the class chosen above, since MDSBlob and
  // MDSClob have separate ntvDsc fields.
  const int32_t ntvDsc = blob ? jfld::MDSBlob::ntvDsc : jfld::MDSClob::ntvDsc;
  if (!a.PutInt(made.get(), blob ? jcls::MDSBlob : jcls::MDSClob, ntvDsc,
                static_cast<int32_t>(lob->token), kJavaSecInvalid)) {
    return fail();
  }
  *out = made.release();
  return 0;
}

}  // namespace jmr
