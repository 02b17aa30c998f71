/*
 * Enters an administration native's instance and writes creation times as text into Java objects.
 */
#include "jmr/admin_call.h"

#include "jmr/admin_values.h"
#include "jmr/global_refs.h"
#include "spi/return_codes.h"

namespace jmr {

bool AdminCall::Enter(jint token) {
  if (!native.Enter(token)) return false;
  JMR_INS_HDL* instance = native.Instance();
  if (instance->ctlHdl == nullptr) {
    native.MissingBlock();
    return false;
  }
  // The instance's weak object becomes a local reference, and class-level natives report their
  // diagnostics into it.
  owner_.reset(LocalFromWeak(env(), instance->object));
  if (classLevel_) native.SetDiagObject(owner_.get());
  return true;
}

bool AdminCall::PutTime(jobject obj, int32_t cls, int32_t field, int64_t seconds,
                        const char* step) {
  char text[kCreateTimeTextSize];
  // A time that cannot be broken down still counts as success.
  if (!CreateTimeText(seconds, text)) return true;
  return PutText(obj, cls, field, text, step);
}

}  // namespace jmr
