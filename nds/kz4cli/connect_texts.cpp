#include "nds/kz4cli/connect_texts.h"

#include <string.h>

#include <cstring>

#include "nds/cli/eds_answer.h"
#include "nds/framework/nds_feedback.h"
#include "nds/framework/nds_return_codes.h"

namespace nds::kz4cli {
namespace {

// Puts one session text into `buffer`, one byte of which stays free:
// copied when plain, else decoded from Base64. A text that does not fit,
// plain or decoded, is refused; so is one that decodes to nothing. The
// decode may fill the whole buffer: a result as long as the buffer is too
// long. -1 when refused, else the length.
int32_t TakeText(MDS_SPI_DSC* vector, bool plain, const char* text, int32_t length,
                 std::span<char> buffer) {
  const auto room = static_cast<int32_t>(buffer.size() - 1);
  if (plain) {
    if (length < 0 || length > room) return -1;
    if (length > 0) std::memcpy(buffer.data(), text, static_cast<std::size_t>(length));
    return length;
  }
  const int32_t decoded = vector->Slots.Spi_B64Decode(vector, text, length, buffer.data(),
                                                      static_cast<int32_t>(buffer.size()));
  if (decoded < 1 || decoded > room) return -1;
  return decoded;
}

// Converts `length` bytes of UTF-8 into the session's character set; the
// request's work areas, which held the text, are wiped after. -1 when the
// conversion failed or did not fit, else the converted length.
int32_t ConvertText(NDS_SES_DSC* ses, const char* text, int32_t length, std::span<char> out) {
  if (length == 0) return 0;
  NDS_CTL_DSC* ctl = ses->pAttHdl->pCtl;
  MDS_SPI_ICPC& req = ses->Icpc;
  req.FMTID = MDS_SPI_ICPC_FMTID;
  req.pToCvtr = ses->ConHdl.pConverter;
  req.pSource = text;
  req.pSourceLimit = text + length;
  req.SourceLen = length;
  req.pTarget = out.data();
  req.pTargetLimit = out.data() + out.size();
  req.TargetCap = static_cast<int32_t>(out.size());
  req.ResultLen = 0;
  MDS_SPI_DSC* vector = ctl->pSpiDsc;
  const int32_t rc = vector->Slots.Spi_Icu_Ut08ToMbds(vector, &req, &ctl->MdsFb);
  const int32_t converted = req.ResultLen;
  explicit_bzero(req.Pivot, sizeof req.Pivot);
  explicit_bzero(req.InvalidUnits, sizeof req.InvalidUnits);
  explicit_bzero(req.InvalidBytes, sizeof req.InvalidBytes);
  req.pSource = nullptr;
  req.pTarget = nullptr;
  if (rc >= 2 || converted < 0 || static_cast<std::size_t>(converted) > out.size()) return -1;
  return converted;
}

}  // namespace

ConnectTexts::~ConnectTexts() { explicit_bzero(this, sizeof *this); }

const char* ConnectTexts::Take(NDS_SES_DSC* ses) {
  MDS_SPI_DSC* vector = ses->pAttHdl->pCtl->pSpiDsc;
  const bool plain = (ses->Flags & NDS_SES_PLAINTEXT) != 0;
  cstrLength_ = TakeText(vector, plain, ses->pCStr, ses->LCStr, cstr_);
  if (cstrLength_ < 0) return "CStr";
  if ((ses->Flags & NDS_SES_NOUSER) != 0) return nullptr;
  userLength_ = TakeText(vector, plain, ses->pCUid, ses->LCUid, user_);
  if (userLength_ < 0) return "CUid";
  passwordLength_ = TakeText(vector, plain, ses->pCPwd, ses->LCPwd, password_);
  if (passwordLength_ < 0) return "CPwd";
  return nullptr;
}

int32_t ConnectTexts::Convert(NDS_SES_DSC* ses, NDS_FEEDBACK* fb) {
  const NDS_CONN_HDL& con = ses->ConHdl;
  if (con.pCharset == con.pStdCharset[1]) return NDS_RET_OK;  // UTF-8: sent unchanged
  converted_ = true;
  const MDS_FEEDBACK& services = ses->pAttHdl->pCtl->MdsFb;
  auto failed = [&](const char* item) {
    StoreServicesFailure(fb, services, item);
    return cli::Answer(fb, NDS_RET_SPI);
  };
  cstrLocalLength_ = ConvertText(ses, cstr_, cstrLength_, cstrLocal_);
  if (cstrLocalLength_ < 0) return failed("LclDsn");
  userLocalLength_ = ConvertText(ses, user_, userLength_, userLocal_);
  if (userLocalLength_ < 0) return failed("LclUid");
  passwordLocalLength_ = ConvertText(ses, password_, passwordLength_, passwordLocal_);
  if (passwordLocalLength_ < 0) return failed("LclPwd");
  return NDS_RET_OK;
}

}  // namespace nds::kz4cli
