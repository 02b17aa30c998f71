/*
 * Converts a UTF-8 text into the connection's local character set with the services vector's
 * converter, writing into a new zero-filled buffer that the caller frees with nds::Free. The
 * capacity is the character set's largest character size times (length + 1); for example, 5 bytes
 * at 1 byte per character give 6, leaving room for a zero. The outputs are reset first, so each
 * failure leaves null and zeros.
 */
#include <climits>
#include <cstring>

#include "nds/framework/eds_contract.h"
#include "nds/framework/nds_alloc.h"
#include "nds/framework/nds_feedback.h"

extern "C" int32_t Nds_TextToLocal(NDS_SES_DSC* ses, NDS_CTL_DSC* ctl, const char* text,
                                   int32_t length, char** out, int32_t* outLength,
                                   int32_t* outSize, NDS_FEEDBACK* fb) {
  *out = nullptr;
  *outLength = 0;
  *outSize = 0;
  NDS_CONN_HDL& con = ses->ConHdl;
  // Without a character set, or with a negative length, the capacity is 0 and the call takes the
  // allocation-failure path.
  const std::size_t perChar = con.pCharset != nullptr ? con.pCharset->MaxCharSize : 0;
  const std::size_t units = length >= 0 ? static_cast<std::size_t>(length) + 1 : 0;
  const std::size_t capacity = perChar * units;
  // The request counts bytes in 32 bits; a text that cannot fit is refused
  // like a buffer that cannot be had.
  char* buffer = nullptr;
  if (capacity != 0 && capacity <= INT32_MAX) {
    buffer = static_cast<char*>(nds::AllocZeroed(capacity));
  }
  if (buffer == nullptr) {
    nds::SetItem(fb, "pLclText");
    fb->RCode = NDS_RET_OS_MALLOC;
    return NDS_RET_OS_MALLOC;
  }
  // The request is built in the session's own Icpc block, which each call overwrites.
  MDS_SPI_ICPC& req = ses->Icpc;
  req.FMTID = MDS_SPI_ICPC_FMTID;
  req.pToCvtr = con.pConverter;
  req.pSource = text;
  req.pSourceLimit = text + length;
  req.SourceLen = length;
  req.pTarget = buffer;
  req.pTargetLimit = buffer + capacity;
  req.TargetCap = static_cast<int32_t>(capacity);
  req.ResultLen = 0;
  MDS_SPI_DSC* vector = ctl->pSpiDsc;
  const int32_t rc = vector->Slots.Spi_Icu_Ut08ToMbds(vector, &req, &ctl->MdsFb);
  if (!nds::IsSuccess(rc)) {
    nds::Free(buffer);
    // On a services failure the buffer is released, and the code and text are copied from
    // ctl->MdsFb under the item pUText.
    return nds::StoreServicesFailure(fb, ctl->MdsFb, "pUText");
  }
  *out = buffer;
  *outLength = req.ResultLen;
  *outSize = static_cast<int32_t>(capacity);
  fb->RCode = NDS_RET_OK;
  return NDS_RET_OK;
}
