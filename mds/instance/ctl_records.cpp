// Writing and reading the two instance records through the instance's
// zlib streams, its record buffer and the storage layer.
#include <cstdint>
#include <span>
#include <string>

#include "mds/instance/ctl_file.h"
#include "mds/instance/ctl_text.h"
#include "mds/instance/instance_records.h"
#include "mds/instance/record_zlib.h"
#include "mds/instance/store_directory.h"
#include "mds/storage/ctl_dsc.h"
#include "mds/storage/storage.h"
#include "spi/byte_order.h"
#include "spi/feedback.h"
#include "spi/return_codes.h"

namespace {

using namespace mds::instance;

// What one record is called in the codes of the file.
struct RecordCodes {
  uint16_t number;
  int32_t readFailed;
  int32_t writeFailed;
};
constexpr RecordCodes kIdr{kIdrRecNumber, MDS_RET_CTLGIDR, MDS_RET_CTLWIDR};
constexpr RecordCodes kMdl{kMdlRecNumber, MDS_RET_CTLGMDL, MDS_RET_CTLWMDL};

struct RecordKey {
  uint8_t bytes[2];
  explicit RecordKey(uint16_t number) { spi::PutLE16(bytes, number); }
};

int32_t Refuse(MDS_FEEDBACK* fb, int32_t code, const RecordFault& fault) {
  return spi::FailF(fb, code, "%s=%lld", fault.field, static_cast<long long>(fault.value));
}

// Deflates `image` into the record buffer and stores it under its number,
// replacing what the file holds.
int32_t PutRecord(CTL_DSC& ctl, const RecordCodes& codes, std::span<const uint8_t> image,
                  MDS_FEEDBACK* fb) {
  std::size_t length = 0;
  const int rc = DeflateRecord(ctl.deflater, image, ctl.recordBuffer, &length);
  if (rc != Z_STREAM_END) return spi::FailF(fb, MDS_RET_CTLZLIBDE, "zlib rc=%d", rc);

  const RecordKey key(codes.number);
  const mds::storage::DbAnswer answer =
      mds::storage::RecordPut(&ctl.ctlFile, nullptr, key.bytes,
                              std::span<const uint8_t>(ctl.recordBuffer, length),
                              mds::storage::PutMode::kOverwrite);
  if (!answer.ok()) {
    Ssm_SetDbError(answer.code, fb);
    return spi::Fail(fb, codes.writeFailed);
  }
  return MDS_RET_OK;
}

// Gets the record of its number into the record buffer and inflates it
// into `image`, which it must fill exactly.
int32_t GetRecord(CTL_DSC& ctl, const RecordCodes& codes, std::span<uint8_t> image,
                  MDS_FEEDBACK* fb) {
  const RecordKey key(codes.number);
  uint32_t length = 0;
  const mds::storage::DbAnswer answer =
      mds::storage::RecordGet(&ctl.ctlFile, nullptr, key.bytes, ctl.recordBuffer, &length);
  if (!answer.ok()) {
    Ssm_SetDbError(answer.code, fb);
    return spi::Fail(fb, codes.readFailed);
  }
  std::size_t produced = 0;
  const int rc = InflateRecord(ctl.inflater, std::span<const uint8_t>(ctl.recordBuffer, length),
                               image, &produced);
  if (rc != Z_STREAM_END) return spi::FailF(fb, MDS_RET_CTLZLIBIE, "zlib rc=%d", rc);
  if (produced != image.size()) {
    return Refuse(fb, codes.readFailed, {"Size", static_cast<int64_t>(produced)});
  }
  return MDS_RET_OK;
}

}  // namespace

int32_t Mds_IdrRecWrite(CTL_DSC* ctl, MDS_FEEDBACK* fb) {
  const IdrRecord rec{ctl->createTime, kRecordByteOrder, kRecordPointerWidth, TextOf(ctl->onm),
                      TextOf(ctl->lnm)};
  uint8_t image[kIdrRecSize];
  if (const RecordFault fault = EncodeIdrRec(rec, image)) return Refuse(fb, kIdr.writeFailed, fault);
  return PutRecord(*ctl, kIdr, image, fb);
}

int32_t Mds_MdlRecWrite(CTL_DSC* ctl, MDS_FEEDBACK* fb) {
  const MdlRecord rec{ctl->createTime, TextOf(ctl->ddr)};
  uint8_t image[kMdlRecSize];
  if (const RecordFault fault = EncodeMdlRec(rec, image)) return Refuse(fb, kMdl.writeFailed, fault);
  return PutRecord(*ctl, kMdl, image, fb);
}

int32_t Mds_IdrRecRead(CTL_DSC* ctl, MDS_FEEDBACK* fb) {
  uint8_t image[kIdrRecSize];
  if (const int32_t rc = GetRecord(*ctl, kIdr, image, fb); rc != MDS_RET_OK) return rc;
  IdrRecord rec{};
  if (const RecordFault fault = DecodeIdrRec(image, &rec)) return Refuse(fb, kIdr.readFailed, fault);
  // The create time and the marks describe the creating process, not this one.
  AssignText(TextRef(ctl->onm), rec.ownerName);
  AssignText(TextRef(ctl->lnm), rec.logicalName);
  return MDS_RET_OK;
}

int32_t Mds_MdlRecRead(CTL_DSC* ctl, MDS_FEEDBACK* fb) {
  uint8_t image[kMdlRecSize];
  if (const int32_t rc = GetRecord(*ctl, kMdl, image, fb); rc != MDS_RET_OK) return rc;
  MdlRecord rec{};
  if (const RecordFault fault = DecodeMdlRec(image, &rec)) return Refuse(fb, kMdl.readFailed, fault);
  const bool followLocation = (ctl->flags & CTL_JSPEC) != 0 && (ctl->flags2 & CTL2_ULD) != 0;
  if (followLocation) {
    AssignText(TextRef(ctl->ddr), TextOf(ctl->loc));
    return MDS_RET_OK;
  }
  // A copied or moved store's records name the original's directory: the
  // store reads its own (store_directory.h).
  const OwnDirectoryAnswer own = OwnDirectory(rec.directoryPath, TextOf(ctl->loc));
  if (own.directory.size() > sizeof ctl->ddr.text - 1) {
    return Refuse(fb, kMdl.readFailed, {"Path", static_cast<int64_t>(own.directory.size())});
  }
  AssignText(TextRef(ctl->ddr), own.directory);
  AssignText(TextRef(ctl->movedFrom), own.movedFrom);  // no longer than the recorded path
  return MDS_RET_OK;
}
