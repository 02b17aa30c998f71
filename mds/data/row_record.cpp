// The row record's block: its transfer entries and LOB items laid out from
// the table definition, its buffers and its zlib streams.
#include <cstring>

#include "mds/data/row_record.h"
#include "mds/directory/definition_block.h"
#include "mds/rowtable/rrs_format.h"
#include "mds/session/session_streams.h"
#include "spi/crt_alloc.h"
#include "spi/feedback.h"
#include "spi/return_codes.h"

namespace mds::data {
namespace {

using mds::directory::RoundUp8;

// A column is plain only when, of these four class bits, MDS_COLOPT_PLAIN alone is set.
constexpr uint32_t kClassMask =
    MDS_COLOPT_PLAIN | MDS_COLOPT_FIXED | MDS_COLOPT_VARY_SLOT | MDS_COLOPT_LOB_SLOT;

// Where each part of the block lies, from its start.
struct Carving {
  // Byte offsets from the block's start, each rounded up to 8; total is the block's size.
  std::size_t xfer, lobs, oldImage, record, packed, total;
};

// The entries a definition needs: one per run of plain columns and one per
// other column. Counted from the columns, not taken from the stored count.
struct Counts {
  uint16_t xfer = 0;
  uint16_t lobs = 0;
};
Counts CountEntries(const DIR_TBLDEF& def) {
  Counts n;
  bool inRun = false;
  for (uint16_t i = 0; i < def.fields.columnCount; ++i) {
    const DIR_TBLCOL& c = *def.columns[i];
    const bool plain = (c.options & kClassMask) == MDS_COLOPT_PLAIN;
    // Example: columns plain, plain, LOB, plain give xfer 3 (one run, the LOB, then a new run) and
    // lobs 1.
    if (!plain || !inRun) ++n.xfer;
    inRun = plain;
    if (c.options & MDS_COLOPT_LOB_SLOT) ++n.lobs;
  }
  return n;
}

Carving Carve(const DIR_TBLDEF& def, const Counts& n, bool deflated) {
  Carving c{};
  // Order in the block: the header, transfer entries, LOB items, an old-image copy of extRowLen
  // bytes, the stored record of intRowLen bytes, then the optional packed buffer.
  std::size_t at = RoundUp8(sizeof(SES_ROWREC));
  c.xfer = at;
  at += RoundUp8(n.xfer * sizeof(SES_XFER));
  c.lobs = at;
  at += RoundUp8(n.lobs * sizeof(SES_LOBITEM));
  c.oldImage = at;
  at += RoundUp8(def.fields.extRowLen);
  c.record = at;
  at += RoundUp8(def.fields.intRowLen);
  c.packed = at;
  // A deflate that finishes in one call needs zlib's worst case for the
  // longest record.
  if (deflated) at += RoundUp8(compressBound(def.fields.intRowLen));
  c.total = at;
  return c;
}

// Lays out the entries; false when a column's slot or value would leave
// its buffer, which only a damaged definition does.
bool LayOut(const DIR_TBLDEF& def, SES_ROWREC* r) {
  const DIR_TBLDEF_FIELDS& f = def.fields;
  const bool nullVector = r->nullVecLen > 0;
  // With the flag clear, any column with a null bit gets it on its entry; with it set, only
  // nullable columns do.
  const bool everyColumnHasABit = (f.flags & MDS_TBLFLG_NULLABLE_BITS) == 0;
  uint32_t varyingTotal = 0;
  SES_XFER* run = nullptr;
  uint16_t lob = 0;
  r->xferCount = 0;
  for (uint16_t i = 0; i < f.columnCount; ++i) {
    const DIR_TBLCOL& c = *def.columns[i];
    const uint32_t cls = c.options & kClassMask;
    const bool varying = cls == MDS_COLOPT_VARY_SLOT;
    const bool isLob = cls == MDS_COLOPT_LOB_SLOT;
    // Stored slot sizes are 4 for varying columns, the reference size for LOBs, and rowLength
    // otherwise. In the image, varying columns take a 2-byte length plus data and LOBs a 4-byte
    // token.
    const uint32_t slot = varying ? 4 : isLob ? kLobReferenceBytes : c.rowLength;
    const uint32_t inImage = varying ? 2u + c.rowLength : isLob ? 4 : c.rowLength;
    // A slot must lie after the prefix and null vector and inside the fixed part, and its image
    // bytes must lie inside the row.
    if (c.intOffset < r->prefixLength + r->nullVecLen || c.intOffset + slot > r->fixedLength ||
        c.extOffset + inImage > r->rowLen) {
      return false;
    }
    // Each varying column's maximum is summed for the final check, which requires the fixed part
    // plus every varying maximum to fit recordSize.
    if (varying) varyingTotal += c.rowLength;
    uint8_t* image = r->image + c.extOffset;
    uint8_t* stored = r->record + c.intOffset;

    // A plain column continues a run whose bytes it follows in both forms.
    if (cls == MDS_COLOPT_PLAIN && run != nullptr && run->image + run->length == image &&
        run->stored + run->length == stored && run->length + c.rowLength <= 0xFFFF) {
      run->length = static_cast<uint16_t>(run->length + c.rowLength);
      continue;
    }
    SES_XFER& e = r->xfer[r->xferCount++];
    e.image = image;
    e.stored = stored;
    e.length = static_cast<uint16_t>(c.rowLength);
    e.kind = varying ? SES_XFER_VARYING : isLob ? SES_XFER_LOB : SES_XFER_FIXED;
    // Entries without a bit point at the shared zero area with a zero mask left by the block's
    // memset.
    e.nullByte = mds::rowtable::SharedZeroArea();
    const bool hasBit = nullVector && c.nullBit != 0;
    // A null bit whose byte lies outside the null vector fails the layout.
    if (hasBit && c.nullByte >= r->nullVecLen) return false;
    if (hasBit && ((c.options & MDS_COLOPT_NULLABLE) != 0 || everyColumnHasABit)) {
      e.nullByte = r->nullVec + c.nullByte;
      e.nullMask = c.nullBit;
      if (c.options & MDS_COLOPT_NULLABLE) e.kind |= SES_XFER_NULLABLE;
    }
    // Only a plain entry can start a run; any other entry ends it, so the next plain column starts
    // a new entry.
    run = cls == MDS_COLOPT_PLAIN ? &e : nullptr;
    if (isLob) {
      // LOB items follow column order and share their entry's slots and null bit.
      SES_LOBITEM& item = r->lobs[lob++];
      item.image = image;
      item.stored = stored;
      item.nullByte = e.nullByte;
      item.nullMask = e.nullMask;
    }
  }
  return r->fixedLength + varyingTotal <= r->recordSize;
}

int32_t StartStreams(SES_ROWREC* r, MDS_FEEDBACK* fb) {
  // Both streams allocate from the store heap.
  mds::session::UseStoreHeap(r->deflater);
  mds::session::UseStoreHeap(r->inflater);
  int rc = deflateInit(&r->deflater, Z_DEFAULT_COMPRESSION);
  if (rc != Z_OK) return spi::FailF(fb, MDS_RET_SESZLIBDINI, "zlib rc=%d", rc);
  // Each READY flag is set right after its own init succeeds, so EndRowRecord ends only streams
  // that started; if inflate fails, the deflater is already marked for ending.
  r->flags |= SES_ROW_DEFLATE_READY;
  rc = inflateInit(&r->inflater);
  if (rc != Z_OK) return spi::FailF(fb, MDS_RET_SESZLIBIINI, "zlib rc=%d", rc);
  r->flags |= SES_ROW_INFLATE_READY;
  return MDS_RET_OK;
}

}  // namespace

std::size_t RowRecordBytes(const DIR_TBLDEF& def, bool deflated) {
  // A definition without columns needs only the header.
  if (def.columns == nullptr) return RoundUp8(sizeof(SES_ROWREC));
  return Carve(def, CountEntries(def), deflated).total;
}

int32_t BuildRowRecord(const DIR_TBLDEF& def, uint8_t* image, bool deflated, void* at,
                       SES_ROWREC** out, MDS_FEEDBACK* fb) {
  *out = nullptr;
  const DIR_TBLDEF_FIELDS& f = def.fields;
  if (image == nullptr || def.columns == nullptr || at == nullptr) {
    return spi::Fail(fb, MDS_RET_IVL_REF, "SES_ROWREC");
  }
  const Counts counts = CountEntries(def);
  const Carving carving = Carve(def, counts, deflated);
  auto* block = static_cast<uint8_t*>(at);
  // The whole block is zeroed, so counts, flags and null masks start at zero before placement
  // construction.
  std::memset(block, 0, carving.total);
  auto* r = new (block) SES_ROWREC{};
  r->image = image;
  r->xfer = reinterpret_cast<SES_XFER*>(block + carving.xfer);
  r->lobs = reinterpret_cast<SES_LOBITEM*>(block + carving.lobs);
  r->lobCount = counts.lobs;
  r->oldImage = block + carving.oldImage;
  r->record = block + carving.record;
  r->recordSize = f.intRowLen;
  if (deflated) {
    r->packed = block + carving.packed;
    // The packed buffer takes the rest of the block, at least zlib's bound for the longest record.
    r->packedSize = static_cast<uint32_t>(carving.total - carving.packed);
    r->flags |= SES_ROW_DEFLATED;
  }
  r->rowLen = f.extRowLen;
  r->nullVecLen = f.nullVecLen;
  // Secured tables reserve an 8-byte prefix ahead of the null vector.
  r->prefixLength = (f.flags & MDS_TBLFLG_SECURED) != 0 ? 8 : 0;
  r->fixedLength = f.intFixLen;
  // The null vector follows the prefix in the record; without one, the shared zero area stands in
  // its place.
  r->nullVec = r->nullVecLen > 0 ? r->record + r->prefixLength : mds::rowtable::SharedZeroArea();
  r->varying = r->record + r->fixedLength;
  // The header's own lengths are checked before LayOut relies on them.
  if (r->fixedLength > r->recordSize || r->prefixLength + r->nullVecLen > r->fixedLength ||
      !LayOut(def, r)) {
    return spi::Fail(fb, MDS_RET_IVL_REF, "DIR_TBLDEF");
  }
  if (deflated) {
    // Started streams are ended with a private feedback block, so the caller keeps the init
    // failure's text; the block at `at` stays the caller's to free.
    if (int32_t rc = StartStreams(r, fb)) {
      MDS_FEEDBACK scratch = spi::PrivateFeedback();
      EndRowRecord(r, &scratch);
      return rc;
    }
  }
  *out = r;
  return MDS_RET_OK;
}

int32_t NewRowRecord(const DIR_TBLDEF& def, uint8_t* image, bool deflated, SES_ROWREC** out,
                     MDS_FEEDBACK* fb) {
  *out = nullptr;
  if (image == nullptr || def.columns == nullptr) return spi::Fail(fb, MDS_RET_IVL_REF, "SES_ROWREC");
  void* block = spi::CrtAlloc(RowRecordBytes(def, deflated));
  if (block == nullptr) return spi::Fail(fb, MDS_RET_SYS_MALLOC, "SES_ROWREC");
  const int32_t rc = BuildRowRecord(def, image, deflated, block, out, fb);
  // Only NewRowRecord owns the block, so it frees it when building fails.
  if (rc != MDS_RET_OK) spi::CrtFree(block);
  return rc;
}

int32_t EndRowRecord(SES_ROWREC* r, MDS_FEEDBACK* fb) {
  if (r == nullptr) return MDS_RET_OK;
  int32_t rc = MDS_RET_OK;
  if (r->flags & SES_ROW_DEFLATE_READY) {
    // A stream left mid-record ends with Z_DATA_ERROR; that loses nothing.
    const int z = deflateEnd(&r->deflater);
    if (z != Z_OK && z != Z_DATA_ERROR) rc = spi::FailF(fb, MDS_RET_SESZLIBDTRM, "zlib rc=%d", z);
  }
  if (r->flags & SES_ROW_INFLATE_READY) {
    const int z = inflateEnd(&r->inflater);
    // An inflate end error is reported only when deflate's end raised none.
    if (z != Z_OK && rc == MDS_RET_OK) rc = spi::FailF(fb, MDS_RET_SESZLIBITRM, "zlib rc=%d", z);
  }
  // Cleared, so a second EndRowRecord ends nothing.
  r->flags &= ~(SES_ROW_DEFLATE_READY | SES_ROW_INFLATE_READY);
  return rc;
}

int32_t FreeRowRecord(SES_ROWREC* r, MDS_FEEDBACK* fb) {
  const int32_t rc = EndRowRecord(r, fb);
  // The block is freed even when ending a stream failed, and that failure's code is returned.
  spi::CrtFree(r);
  return rc;
}

}  // namespace mds::data
