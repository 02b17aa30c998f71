/*
 * Reads a Java String into a caller's buffer as UTF-8 bytes through the vector's charset service,
 * refuses any embedded NUL, then adds the terminator and the length. Every refusal wipes the
 * buffer.
 */
#include "jnr/connect_text.h"

#include <cstring>

#include "jnr/class_table.h"
#include "spi/return_codes.h"

namespace jnr {

int32_t ReadConnectText(MDS_SPI_DSC* dsc, JNIEnv* env, jstring text, char* buffer,
                        int32_t limit, uint16_t* length) noexcept {
  *length = 0;
  if (text == nullptr) return MDS_RET_OK;
  // The charset name handed to the service as a Java String; if it cannot be made, the pending JNI
  // exception is reported.
  jstring utf8 = env->NewStringUTF("UTF-8");
  if (utf8 == nullptr) return MDS_RET_SPIJNIEXCP;
  int32_t n = 0;
  int32_t rc = dsc->Slots.Spi_Jni_GetStringBytesCs(dsc, text, utf8, nullptr, buffer,
                                                  jcls::String, 0, &n, limit);
  env->DeleteLocalRef(utf8);
  // Only the n bytes read are searched, and only once the read itself succeeded.
  if (rc == MDS_RET_OK && std::memchr(buffer, '\0', static_cast<std::size_t>(n)) != nullptr) {
    rc = kTextHoldsNul;
  }
  if (rc != MDS_RET_OK) {
    // The whole area, terminator slot included, because a refused read may have left part of a
    // password in it.
    explicit_bzero(buffer, static_cast<std::size_t>(limit) + 1);
    return rc;
  }
  buffer[n] = '\0';
  *length = static_cast<uint16_t>(n);
  return MDS_RET_OK;
}

}  // namespace jnr
