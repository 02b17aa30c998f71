#include "spi/jni_section.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "spi/feedback.h"
#include "spi/jni_call.h"
#include "spi/return_codes.h"

namespace spi {
namespace {

std::mutex process_vm_mutex;
JavaVM* process_vm = nullptr;  // guarded by process_vm_mutex

// java/lang/Throwable, held as one global reference for as long as any
// section is bound: resolved by the first section bind, dropped by the
// unbind of the last. Each section counts once, however often it is bound
// or unbound, so an unbind of a section that never bound drops nothing.
std::mutex throwable_mutex;
jclass throwable_class = nullptr;                  // guarded by throwable_mutex
std::vector<const SPI_JAVA_SECTION*> throwable_holders;  // guarded by throwable_mutex

// Holds a pending exception aside while a clean-up runs and throws it again
// afterwards: JNI allows almost no call while an exception is pending, and
// the caller must still see the exception of the step that failed.
class PendingExceptionKeeper {
 public:
  explicit PendingExceptionKeeper(JNIEnv* env) : env_(env), pending_(env->ExceptionOccurred()) {
    if (pending_ != nullptr) env_->ExceptionClear();
  }
  ~PendingExceptionKeeper() {
    if (pending_ == nullptr) return;
    env_->Throw(pending_);
    env_->DeleteLocalRef(pending_);
  }
  PendingExceptionKeeper(const PendingExceptionKeeper&) = delete;
  PendingExceptionKeeper& operator=(const PendingExceptionKeeper&) = delete;

 private:
  JNIEnv* env_;
  jthrowable pending_;
};

// The failing step goes into the detail only; MDS_Spi_Bind builds the lines.
template <typename... Args>
int32_t BindFailure(MDS_FEEDBACK* fb, const char* format, Args... args) {
  SetDetailF(fb, format, args...);
  return MDS_RET_SPIJSECBAD;
}

// Counts `sec` among the holders of the Throwable class, resolving it for
// the first; false when the JVM cannot give it.
bool HoldThrowable(JNIEnv* env, const SPI_JAVA_SECTION* sec) {
  std::lock_guard lock(throwable_mutex);
  if (std::find(throwable_holders.begin(), throwable_holders.end(), sec) !=
      throwable_holders.end()) {
    return true;
  }
  if (throwable_class == nullptr) {
    jni::LocalRef<jclass> local(env, env->FindClass("java/lang/Throwable"));
    if (local.get() == nullptr) return false;
    throwable_class = static_cast<jclass>(env->NewGlobalRef(local.get()));
    if (throwable_class == nullptr) return false;
  }
  try {
    throwable_holders.push_back(sec);
  } catch (const std::bad_alloc&) {
    return false;  // the reference stays for the next bind
  }
  return true;
}

// Takes `sec` off the holders; the last one drops the reference.
void DropThrowable(JNIEnv* env, const SPI_JAVA_SECTION* sec) {
  std::lock_guard lock(throwable_mutex);
  const auto it = std::find(throwable_holders.begin(), throwable_holders.end(), sec);
  if (it == throwable_holders.end()) return;
  throwable_holders.erase(it);
  if (throwable_holders.empty() && throwable_class != nullptr) {
    env->DeleteGlobalRef(throwable_class);
    throwable_class = nullptr;
  }
}

bool IsNamed(const SPI_JAVA_ID& m) { return m.Name != nullptr && m.Signature != nullptr; }

// Resolves one method list; the index of the first id not found, or -1.
int32_t ResolveMethods(JNIEnv* env, jclass cls, int32_t count, SPI_JAVA_ID* list, bool isStatic) {
  for (int32_t j = 0; j < count; ++j) {
    SPI_JAVA_ID& m = list[j];
    m.MethodId = nullptr;
    if (!IsNamed(m)) return j;
    m.MethodId = isStatic ? env->GetStaticMethodID(cls, m.Name, m.Signature)
                          : env->GetMethodID(cls, m.Name, m.Signature);
    if (m.MethodId == nullptr) return j;
  }
  return -1;
}

// Binds class entry i; on failure its own reference stays for the undo.
int32_t BindClass(JNIEnv* env, int32_t i, SPI_JAVA_CLASS* cls, MDS_FEEDBACK* fb) {
  if (cls == nullptr || cls->ClassName == nullptr) return BindFailure(fb, "Cls=%d", i);
  jclass local = env->FindClass(cls->ClassName);
  if (local == nullptr) return BindFailure(fb, "Cls=%d", i);
  // A weak reference: a strong one would keep the class, and with it the
  // class loader that loaded the bridge, alive for good, so the JVM could
  // never unload the bridge (it unloads a library when its loader is
  // collected). While the loader lives, so does the class.
  cls->ClassRef = static_cast<jclass>(env->NewWeakGlobalRef(local));
  env->DeleteLocalRef(local);
  if (cls->ClassRef == nullptr) return BindFailure(fb, "Gbl=%d", i);

  if (cls->StaticMethodCount > 0) {
    if (cls->StaticMethods == nullptr) return BindFailure(fb, "Cls=%d Smi=%d", i, 0);
    const int32_t j = ResolveMethods(env, cls->ClassRef, cls->StaticMethodCount,
                                     cls->StaticMethods, true);
    if (j >= 0) return BindFailure(fb, "Cls=%d Smi=%d", i, j);
  }
  if (cls->MethodCount > 0) {
    if (cls->Methods == nullptr) return BindFailure(fb, "Cls=%d Imi=%d", i, 0);
    const int32_t j = ResolveMethods(env, cls->ClassRef, cls->MethodCount, cls->Methods, false);
    if (j >= 0) return BindFailure(fb, "Cls=%d Imi=%d", i, j);
  }

  if (cls->StaticFieldCount > 0) {
    if (cls->StaticFields == nullptr) return BindFailure(fb, "Cls=%d Sfi=%d", i, 0);
    for (int32_t j = 0; j < cls->StaticFieldCount; ++j) {
      SPI_JAVA_CONST& k = cls->StaticFields[j];
      k.Id = nullptr;
      // Written constants are Java shorts; any other field type would be
      // written at the wrong width.
      const bool written = k.Value != SPI_JAVA_CONST_UNWRITTEN;
      if (k.Name == nullptr || k.Signature == nullptr ||
          (written && std::strcmp(k.Signature, "S") != 0)) {
        return BindFailure(fb, "Cls=%d Sfi=%d", i, j);
      }
      k.Id = env->GetStaticFieldID(cls->ClassRef, k.Name, k.Signature);
      if (k.Id == nullptr) return BindFailure(fb, "Cls=%d Sfi=%d", i, j);
    }
    for (int32_t j = 0; j < cls->StaticFieldCount; ++j) {
      const SPI_JAVA_CONST& k = cls->StaticFields[j];
      if (k.Value == SPI_JAVA_CONST_UNWRITTEN) continue;
      env->SetStaticShortField(cls->ClassRef, k.Id, static_cast<jshort>(k.Value));
    }
  }

  if (cls->FieldCount > 0) {
    for (int32_t j = 0; j < cls->FieldCount; ++j) {
      SPI_JAVA_ID* f = cls->Fields == nullptr ? nullptr : &cls->Fields[j];
      if (f != nullptr) {
        f->FieldId = IsNamed(*f) ? env->GetFieldID(cls->ClassRef, f->Name, f->Signature) : nullptr;
      }
      if (f == nullptr || f->FieldId == nullptr) {
        std::printf("Bad Class=%s\n", cls->ClassName);
        std::fflush(stdout);
        return BindFailure(fb, "Cls=%d Ifi=%d", i, j);
      }
    }
  }

  if (cls->NativeCount > 0) {
    if (cls->Natives == nullptr) return BindFailure(fb, "Cls=%d Cnt=%d", i, cls->NativeCount);
    // RegisterNatives keeps the methods it bound before the one it refused;
    // counting them as registered first lets the undo unregister them too.
    cls->RegisteredCount = cls->NativeCount;
    if (env->RegisterNatives(cls->ClassRef, cls->Natives, cls->NativeCount) != 0) {
      return BindFailure(fb, "Cls=%d Cnt=%d", i, cls->NativeCount);
    }
  }
  return MDS_RET_OK;
}

// Unregisters the natives and drops the references of entries [0, end).
void ReleaseClasses(JNIEnv* env, SPI_JAVA_SECTION* sec, int32_t end) {
  if (sec->ClassList == nullptr) return;
  for (int32_t i = 0; i < end; ++i) {
    SPI_JAVA_CLASS* cls = sec->ClassList[i];
    if (cls == nullptr) continue;
    if (cls->ClassRef != nullptr) {
      // Null when the class is gone already: its loader was collected,
      // and the JVM unloads the bridge afterwards.
      jclass live = static_cast<jclass>(env->NewLocalRef(cls->ClassRef));
      if (live != nullptr && cls->RegisteredCount > 0) env->UnregisterNatives(live);
      if (live != nullptr) env->DeleteLocalRef(live);
      env->DeleteWeakGlobalRef(cls->ClassRef);
    }
    cls->RegisteredCount = 0;
    cls->ClassRef = nullptr;
  }
}

}  // namespace

namespace jni {

jclass ThrowableClass() {
  std::lock_guard lock(throwable_mutex);
  return throwable_class;
}

}  // namespace jni

void SetProcessJavaVm(JavaVM* vm) {
  std::lock_guard lock(process_vm_mutex);
  process_vm = vm;
}

JavaVM* ProcessJavaVm() {
  std::lock_guard lock(process_vm_mutex);
  return process_vm;
}

}  // namespace spi

extern "C" int32_t Spi_Jni_SectionBind(MDS_SPI_DSC* dsc, MDS_FEEDBACK* fb) {
  SPI_JAVA_SECTION* sec = dsc == nullptr ? nullptr : dsc->pJavaSec;
  if (sec == nullptr) return MDS_RET_SPIJSECBAD;
  MDS_FEEDBACK scratch{};
  if (!spi::IsFeedback(fb)) fb = &scratch;  // the detail then goes nowhere
  JNIEnv* env = spi::jni::EnvOf(sec).env;
  if (env == nullptr) return spi::BindFailure(fb, "GetEnv");
  if (sec->ClassCount > 0 && sec->ClassList == nullptr) return spi::BindFailure(fb, "Cls=0");

  int32_t rc = MDS_RET_OK;
  int32_t bound = 0;
  while (rc == MDS_RET_OK && bound < sec->ClassCount) {
    rc = spi::BindClass(env, bound, sec->ClassList[bound], fb);
    ++bound;
  }
  if (rc == MDS_RET_OK && !spi::HoldThrowable(env, sec)) {
    rc = spi::BindFailure(fb, "Throwable");
  }
  if (rc != MDS_RET_OK) {
    // Natives left registered would point into a library whose load is
    // about to fail, so nothing of a failed bind stays behind.
    spi::PendingExceptionKeeper keep(env);
    spi::ReleaseClasses(env, sec, bound);
  }
  return rc;
}

extern "C" int32_t Spi_Jni_SectionUnbind(MDS_SPI_DSC* dsc, MDS_FEEDBACK*) {
  SPI_JAVA_SECTION* sec = dsc == nullptr ? nullptr : dsc->pJavaSec;
  JNIEnv* env = spi::jni::EnvOf(sec).env;
  if (env == nullptr) return MDS_RET_SPIJSECBAD;
  {
    spi::PendingExceptionKeeper keep(env);
    spi::ReleaseClasses(env, sec, sec->ClassCount);
    spi::DropThrowable(env, sec);
  }
  sec->JavaVm = nullptr;
  return MDS_RET_OK;
}
