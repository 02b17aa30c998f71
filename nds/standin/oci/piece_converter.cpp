#include "nds/standin/oci/piece_converter.h"

#include <string>

namespace nds::standin::oci {

bool PieceConverter::Open(std::string_view charset) {
  UErrorCode err = U_ZERO_ERROR;
  from_.reset(ucnv_open(std::string(charset).c_str(), &err));
  if (U_FAILURE(err)) return false;
  utf8_.reset(ucnv_open("UTF-8", &err));
  if (U_FAILURE(err)) return false;
  // Stop at a byte the set cannot take: a LOB is never stored with a
  // substitute in it.
  ucnv_setToUCallBack(from_.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
  ucnv_setFromUCallBack(utf8_.get(), UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
  pivot_source_ = pivot_target_ = pivot_;
  return U_SUCCESS(err);
}

bool PieceConverter::Convert(std::span<const char> piece, bool last, std::string& out) {
  const char* source = piece.data();
  const char* const source_end = piece.data() + piece.size();
  for (;;) {
    char buffer[4096];
    char* target = buffer;
    UErrorCode err = U_ZERO_ERROR;
    ucnv_convertEx(utf8_.get(), from_.get(), &target, buffer + sizeof buffer, &source,
                   source_end, pivot_, &pivot_source_, &pivot_target_, pivot_ + 1024,
                   /*reset=*/false, /*flush=*/last, &err);
    out.append(buffer, static_cast<std::size_t>(target - buffer));
    if (err == U_BUFFER_OVERFLOW_ERROR) continue;
    return U_SUCCESS(err);
  }
}

}  // namespace nds::standin::oci
