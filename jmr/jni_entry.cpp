// The bridge's two exports. JNI_OnLoad binds the services vector with the
// class table (which resolves the Java classes, writes the static
// constants and registers every native), then publishes the type catalogue;
// JNI_OnUnload ends what is still open and unbinds. The JVM runs each once,
// with no native of the library running; the JVM's exit ends the open
// instances through the exit hook (jmr/exit_hook.h).
#include <jni.h>

#include <cstdint>
#include <cstdio>

#include "jmr/bridge_state.h"
#include "jmr/class_table.h"
#include "jmr/exit_hook.h"
#include "jmr/instance_end.h"
#include "jmr/load_extension.h"
#include "jmr/type_catalogue.h"
#include "mds/instance/mds_initialize.h"
#include "spi/feedback.h"
#include "spi/services_bind.h"

namespace jmr {
namespace {

constexpr jint kLoadFailed = -1;

// The version word's halves replace the table's own values of mdsVerId and
// mdsRelId before the bind writes the constants.
void PublishStoreVersion(uint32_t word) {
  SPI_JAVA_CONST* constants = StaticConstants(jcls::MDSInstance);
  constants[jsta::MDSInstance::mdsVerId].Value = static_cast<int32_t>(word >> 16);
  constants[jsta::MDSInstance::mdsRelId].Value = static_cast<int32_t>(word & 0xFFFF);
}

void PrintFailure(int32_t code, const MDS_FEEDBACK& fb) {
  if (code != 0) {
    std::printf("JMR-JNI OnLoad Native Library Failure MDS_Spi_Bind LRet=%d\n", code);
    if (fb.MdsTxt[0] != '\0') std::printf("   MdsTxt=%s\n", fb.MdsTxt);
    if (fb.MdsWrn[0] != '\0') std::printf("   MdsWrn=%s\n", fb.MdsWrn);
  }
  std::fflush(stdout);
}

jint Load(JavaVM* vm) {
  // A second load of a loaded bridge would bind a second vector over the
  // first; the JVM never asks, a host embedding the bridge might.
  if (BoundVector() != nullptr) return JNI_VERSION_1_4;

  SPI_JAVA_SECTION& section = JavaSection();
  section.JavaVm = vm;
  PublishStoreVersion(MDS_QueryVR());

  MDS_FEEDBACK fb = spi::PrivateFeedback();
  MDS_SPI_DSC* dsc = nullptr;
  const int32_t rc = MDS_Spi_Bind(&dsc, kBridgeRequester, &section, &fb, 0);
  if (rc >= 2 || dsc == nullptr) {
    PrintFailure(rc, fb);
    section.JavaVm = nullptr;
    return kLoadFailed;
  }
  SetBoundVector(dsc);

  // Only the debugger break that the environment may ask for matters here;
  // each instance reads its own bits.
  uint32_t bits = 0;
  dsc->Slots.Spi_Diag_Setup(dsc, &DiagDescriptor(), &bits, &fb);

  JNIEnv* env = nullptr;
  if (vm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_4) != JNI_OK || env == nullptr) {
    PrintFailure(MDS_RET_SPIJSECBAD, fb);
    JNI_OnUnload(vm, nullptr);
    return kLoadFailed;
  }

  if (const std::optional<CatalogueFailure> failed =
          BuildTypeCatalogue(env, dsc, RegistryOf(dsc))) {
    std::printf("%s\n", failed->step);
    PrintFailure(failed->code, fb);
    JNI_OnUnload(vm, nullptr);
    return kLoadFailed;
  }

  OnBridgeLoaded(env, dsc);
  // Without the tool interface the instances still open at the JVM's exit
  // are left to the process's end; the bridge works all the same.
  InstallExitHook(vm);
  return JNI_VERSION_1_4;
}

void Unload() {
  MDS_SPI_DSC* dsc = BoundVector();
  if (dsc == nullptr) return;
  SPI_JAVA_SECTION& section = JavaSection();
  JNIEnv* env = nullptr;
  if (section.JavaVm != nullptr &&
      section.JavaVm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_4) != JNI_OK) {
    env = nullptr;
  }
  RemoveExitHook();
  if (env != nullptr) OnBridgeUnloading(env, dsc);
  // Every instance still open, with its sessions and their blocks; their
  // tokens are released too, because the pool outlives this library.
  EndOpenInstances();

  // Unregisters the natives and drops the class references; unload never
  // fails, so its answer is not looked at.
  MDS_FEEDBACK fb = spi::PrivateFeedback();
  dsc->Slots.Spi_Unbind(dsc, &fb);
  SetBoundVector(nullptr);
  section.JavaVm = nullptr;
}

}  // namespace
}  // namespace jmr

extern "C" JNIEXPORT jint JNICALL JNI_OnLoad(JavaVM* vm, void*) {
  try {
    return jmr::Load(vm);
  } catch (...) {
    // Nothing the load calls throws; a refused load is all that is left.
    return -1;
  }
}

extern "C" JNIEXPORT void JNICALL JNI_OnUnload(JavaVM*, void*) {
  try {
    jmr::Unload();
  } catch (...) {
  }
}
