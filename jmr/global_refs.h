// Global references the bridge keeps (its Java objects held across calls),
// made and deleted through here and counted, so that a test can show that
// none stays behind once the objects are released. The class references
// of the bound section are the service layer's and are not counted here.
//
// Strong references go through the vector's reference services. Weak ones
// (the instance and session blocks' objects, which must not keep the Java
// layer's class loader alive) through the JNI environment of the calling
// thread, which the vector has no service for; a reader promotes a weak
// one to a local reference before use (LocalFromWeak).
#pragma once

#include <jni.h>

#include <cstdint>

#include "spi/spi_vector.h"

namespace jmr {

// A global reference to `obj`, or null (also for a null object).
jobject NewGlobalRef(MDS_SPI_DSC* dsc, jobject obj) noexcept;
// Deletes a reference of NewGlobalRef; null is accepted.
void DeleteGlobalRef(MDS_SPI_DSC* dsc, jobject ref) noexcept;

// A weak global reference to `obj`, or null (also for a null object or a
// thread without a JNI environment).
jobject NewWeakRef(jobject obj) noexcept;
// Deletes a reference of NewWeakRef; null is accepted.
void DeleteWeakRef(jobject ref) noexcept;
// A local reference to what `weak` still refers to: null once collected.
jobject LocalFromWeak(JNIEnv* env, jobject weak) noexcept;

// The calling thread's environment, through the bound section's JavaVM;
// null on a thread the JVM does not know.
JNIEnv* CurrentEnv() noexcept;

// References made and not yet deleted, strong and weak.
int64_t LiveGlobalRefs() noexcept;

}  // namespace jmr
