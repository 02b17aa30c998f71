// The build's two exports. JNI_OnLoad publishes the driver's version,
// names class 4 after the build's adaptor class and binds the services
// vector with the class table (which resolves the 15 classes and registers
// the adaptor's 26 natives); JNI_OnUnload unbinds. The JVM runs each once,
// with no native of the library running. The bridge loads nothing itself:
// its driver and libkyoc0103.so are linked in.
#include <jni.h>

#include <cstdint>
#include <cstdio>

#include "jnr/bridge_state.h"
#include "jnr/build_row.h"
#include "jnr/class_table.h"
#include "nds/framework/entry.h"
#include "spi/feedback.h"
#include "spi/services_bind.h"

extern "C" JNIEXPORT void JNICALL JNI_OnUnload(JavaVM* vm, void* reserved);

namespace jnr {
namespace {

constexpr jint kLoadFailed = -1;

void PrintFailure(int32_t code, const MDS_FEEDBACK& fb) {
  std::printf("JNR-JNI OnLoad Native Library Failure MDS_Spi_Bind LRet=%d\n", code);
  if (fb.MdsTxt[0] != '\0') std::printf("   MdsTxt=%s\n", fb.MdsTxt);
  if (fb.MdsWrn[0] != '\0') std::printf("   MdsWrn=%s\n", fb.MdsWrn);
  std::fflush(stdout);
}

jint Load(JavaVM* vm, void* reserved) {
  // A second load of a loaded build would bind a second vector over the
  // first; the JVM never asks, a host embedding the bridge might.
  if (BoundVector() != nullptr) return JNI_VERSION_1_4;

  SPI_JAVA_SECTION& section = JavaSection();
  section.JavaVm = vm;
  PublishDriverVersion(NDS_QueryVR());
  SetAdaptorClassName(kThisBuild.adaptorClass);

  MDS_FEEDBACK fb = spi::PrivateFeedback();
  MDS_SPI_DSC* dsc = nullptr;
  const int32_t rc = MDS_Spi_Bind(&dsc, kThisBuild.requester, &section, &fb, 0);
  if (rc >= 2 || dsc == nullptr) {
    PrintFailure(rc, fb);
    // The bind unbinds what it had bound before it failed; a vector it
    // handed out all the same is unbound here.
    SetBoundVector(dsc);
    JNI_OnUnload(vm, reserved);
    section.JavaVm = nullptr;
    return kLoadFailed;
  }
  SetBoundVector(dsc);

  // Only the debugger break that the environment may ask for matters here;
  // each attachment reads its own bits when it is made.
  uint32_t bits = 0;
  dsc->Slots.Spi_Diag_Setup(dsc, &DiagDescriptor(), &bits, &fb);
  return JNI_VERSION_1_4;
}

void Unload() {
  MDS_SPI_DSC* dsc = BoundVector();
  if (dsc == nullptr) return;
  // Unregisters the natives and drops the class references; its answer is
  // not looked at. Java freed its resources with the freeing natives.
  MDS_FEEDBACK fb = spi::PrivateFeedback();
  dsc->Slots.Spi_Unbind(dsc, &fb);
  SetBoundVector(nullptr);
  JavaSection().JavaVm = nullptr;
}

}  // namespace
}  // namespace jnr

extern "C" JNIEXPORT jint JNICALL JNI_OnLoad(JavaVM* vm, void* reserved) {
  try {
    return jnr::Load(vm, reserved);
  } catch (...) {
    return -1;
  }
}

extern "C" JNIEXPORT void JNICALL JNI_OnUnload(JavaVM*, void*) {
  try {
    jnr::Unload();
  } catch (...) {
  }
}
