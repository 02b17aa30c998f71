// Eds_Init and Eds_Term: the client's process-wide set-up, and the close
// of every client connection when the library's last attachment ends.
#include "nds/framework/nds_return_codes.h"
#include "nds/morvane/library_state.h"
#include "nds/morvane/morvane_ops.h"
#include "nds/morvane/mrvc_imports.h"

namespace {

constexpr int16_t kClientSetting = 32767;

}  // namespace

using namespace nds::morvane;

extern "C" int32_t Eds_Init(NDS_CTL_DSC*, NDS_FEEDBACK* fb, uint32_t) {
  const LibraryGuard guard(LibraryLock());
  LoadImports();
  const MrvcImports& call = Imports();
  *call.ClientSettingAddr() = kClientSetting;
  call.PutEnv("DELIMIDENT=y");
  AttachmentStarted();
  return Answer(fb, NDS_RET_OK);
}

// Another attachment of this library in the process keeps its sessions:
// only the end of the last one closes every connection of the client.
extern "C" int32_t Eds_Term(NDS_CTL_DSC*, NDS_FEEDBACK* fb, uint32_t) {
  const LibraryGuard guard(LibraryLock());
  if (AttachmentEnded() == 0) {
    Imports().Disconnect(MRVC_DISCONNECT_ALL, nullptr, 0, 0);
    ReleaseAllConnectionNames();
  }
  return Answer(fb, NDS_RET_OK);
}
