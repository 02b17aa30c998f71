#include "nds/morvane/connect_texts.h"

#include <string.h>

#include <cstring>
#include <span>
#include <string_view>

#include "nds/framework/nds_feedback.h"
#include "nds/framework/nds_return_codes.h"
#include "nds/morvane/morvane_ops.h"

namespace nds::morvane {
namespace {

constexpr std::size_t kLongestName = 18;

// Puts one session text into `buffer` (one byte stays for the NUL):
// copied when plain, else decoded from Base64. A text that does not fit,
// plain or decoded, is refused. The decode may fill the whole buffer:
// a result as long as the buffer is too long.
bool TakeText(MDS_SPI_DSC* vector, bool plain, const char* text, int32_t length,
              std::span<char> buffer) {
  const std::size_t room = buffer.size() - 1;
  if (plain) {
    if (length < 0 || static_cast<std::size_t>(length) > room) return false;
    if (length > 0) std::memcpy(buffer.data(), text, static_cast<std::size_t>(length));
    return true;
  }
  const int32_t decoded = vector->Slots.Spi_B64Decode(vector, text, length, buffer.data(),
                                                      static_cast<int32_t>(buffer.size()));
  if (decoded < 1 || static_cast<std::size_t>(decoded) > room) return false;
  buffer[static_cast<std::size_t>(decoded)] = '\0';
  return true;
}

// Converts the NUL-terminated UTF-8 `text` into the session's character
// set; the request's work areas, which held the text, are wiped after.
bool ConvertText(NDS_SES_DSC* ses, const char* text, std::span<char> out) {
  NDS_CTL_DSC* ctl = ses->pAttHdl->pCtl;
  MDS_SPI_ICPC& req = ses->Icpc;
  const auto length = static_cast<int32_t>(std::strlen(text));
  req.FMTID = MDS_SPI_ICPC_FMTID;
  req.pToCvtr = ses->ConHdl.pConverter;
  req.pSource = text;
  req.pSourceLimit = text + length;
  req.SourceLen = length;
  req.pTarget = out.data();
  req.pTargetLimit = out.data() + out.size() - 1;
  req.TargetCap = static_cast<int32_t>(out.size() - 1);
  req.ResultLen = 0;
  MDS_SPI_DSC* vector = ctl->pSpiDsc;
  const int32_t rc = vector->Slots.Spi_Icu_Ut08ToMbds(vector, &req, &ctl->MdsFb);
  const int32_t converted = req.ResultLen;
  explicit_bzero(req.Pivot, sizeof req.Pivot);
  explicit_bzero(req.InvalidUnits, sizeof req.InvalidUnits);
  explicit_bzero(req.InvalidBytes, sizeof req.InvalidBytes);
  req.pSource = nullptr;
  req.pTarget = nullptr;
  if (rc >= 2 || converted < 0 || static_cast<std::size_t>(converted) >= out.size()) return false;
  out[static_cast<std::size_t>(converted)] = '\0';
  return true;
}

}  // namespace

ConnectTexts::~ConnectTexts() {
  explicit_bzero(cstr_, sizeof cstr_);
  explicit_bzero(user_, sizeof user_);
  explicit_bzero(password_, sizeof password_);
  explicit_bzero(master_, sizeof master_);
  explicit_bzero(cstrLocal_, sizeof cstrLocal_);
  explicit_bzero(masterLocal_, sizeof masterLocal_);
  explicit_bzero(userLocal_, sizeof userLocal_);
  explicit_bzero(passwordLocal_, sizeof passwordLocal_);
}

const char* ConnectTexts::Take(NDS_SES_DSC* ses) {
  MDS_SPI_DSC* vector = ses->pAttHdl->pCtl->pSpiDsc;
  const bool plain = (ses->Flags & NDS_SES_PLAINTEXT) != 0;
  noUser_ = (ses->Flags & NDS_SES_NOUSER) != 0;
  if (!TakeText(vector, plain, ses->pCStr, ses->LCStr, cstr_)) return "CStr";
  if (noUser_) return nullptr;
  if (!TakeText(vector, plain, ses->pCUid, ses->LCUid, user_)) return "CUid";
  if (!TakeText(vector, plain, ses->pCPwd, ses->LCPwd, password_)) return "CPwd";
  return nullptr;
}

int32_t ConnectTexts::Split(NDS_FEEDBACK* fb) {
  const std::string_view text(cstr_);
  const std::size_t at = text.find('@');
  if (at == std::string_view::npos) return Answer(fb, NDS_RET_SESCSTRBAD, "Missing @ DLM");
  const std::string_view database = text.substr(0, at);
  const std::string_view server = text.substr(at + 1);
  if (database.size() > kLongestName || server.size() > kLongestName) {
    return Answer(fb, NDS_RET_IVL_CTLTXT, "CStr");
  }
  std::memcpy(database_, database.data(), database.size());
  std::memcpy(server_, server.data(), server.size());
  std::memcpy(master_, "sysmaster@", 10);
  std::memcpy(master_ + 10, server.data(), server.size());
  return NDS_RET_OK;
}

int32_t ConnectTexts::Convert(NDS_SES_DSC* ses, NDS_FEEDBACK* fb) {
  const NDS_CONN_HDL& con = ses->ConHdl;
  if (con.pCharset == con.pStdCharset[1]) return NDS_RET_OK;  // UTF-8: sent unchanged
  converted_ = true;
  const MDS_FEEDBACK& services = ses->pAttHdl->pCtl->MdsFb;
  auto failed = [&](const char* item) {
    StoreServicesFailure(fb, services, item);
    return Answer(fb, NDS_RET_SPI);
  };
  if (!ConvertText(ses, cstr_, cstrLocal_)) return failed("LclDid");
  if (!ConvertText(ses, master_, masterLocal_)) return failed("LclMst");
  if (noUser_) return NDS_RET_OK;
  if (!ConvertText(ses, user_, userLocal_)) return failed("LclUid");
  if (!ConvertText(ses, password_, passwordLocal_)) return failed("LclPwd");
  return NDS_RET_OK;
}

}  // namespace nds::morvane
