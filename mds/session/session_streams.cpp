/*
 * Starts the session's deflate and inflate streams with their allocations routed to the store's
 * heap, and sets a ready flag after each init succeeds. EndSessionStreams checks those flags, so
 * it ends only the streams that were started, whatever step an open failed at.
 */
#include "mds/session/session_streams.h"

#include <zlib.h>

#include "mds/session/ses_dsc.h"
#include "spi/crt_alloc.h"
#include "spi/feedback.h"
#include "spi/return_codes.h"

namespace mds::session {
namespace {

voidpf StoreAlloc(voidpf, uInt items, uInt size) {
  // Widened to size_t before multiplying, so items times size is not computed in uInt.
  return spi::CrtAlloc(static_cast<std::size_t>(items) * size);
}
void StoreFree(voidpf, voidpf block) { spi::CrtFree(block); }

}  // namespace

void UseStoreHeap(z_stream& stream) {
  stream = z_stream{};
  stream.zalloc = &StoreAlloc;
  stream.zfree = &StoreFree;
}

int32_t OpenSessionStreams(SES_DSC* ses, MDS_FEEDBACK* fb) {
  UseStoreHeap(ses->deflater);
  int rc = deflateInit(&ses->deflater, Z_DEFAULT_COMPRESSION);
  if (rc != Z_OK) return spi::FailF(fb, MDS_RET_SESZLIBDINI, "zlib rc=%d", rc);
  ses->flags |= SES_DEFLATE_READY;
  // One finishing call per segment must always complete.
  if (deflateBound(&ses->deflater, SES_SEGMENT_CONTENT) > SES_DEFLATE_BUFFER) {
    return spi::FailF(fb, MDS_RET_SESZLIBDINI, "zlib rc=%d", Z_BUF_ERROR);
  }
  UseStoreHeap(ses->inflater);
  rc = inflateInit(&ses->inflater);
  if (rc != Z_OK) return spi::FailF(fb, MDS_RET_SESZLIBIINI, "zlib rc=%d", rc);
  ses->flags |= SES_INFLATE_READY;
  return MDS_RET_OK;
}

void EndSessionStreams(SES_DSC* ses) {
  if ((ses->flags & SES_DEFLATE_READY) != 0) deflateEnd(&ses->deflater);
  if ((ses->flags & SES_INFLATE_READY) != 0) inflateEnd(&ses->inflater);
  ses->flags &= ~(SES_DEFLATE_READY | SES_INFLATE_READY);
}

}  // namespace mds::session
