// Global references the bridge keeps (its Java objects held across calls),
// made and deleted through here and counted, so that a test can show that
// none stays behind once the objects are released. The class references
// of the bound section are the service layer's and are not counted here.
//
// Every block holds the Java object of the layer's own classes (instance,
// session, query, statement, row table, LOB and parameter-row objects)
// weakly: a strong reference to any of them would keep the Java layer's
// class loader reachable while the block is open, so the JVM could never
// unload the bridge, whose JNI_OnUnload ends what is still open. Java keeps
// those objects alive itself while it uses them (a query holds its row
// table, a row table its LOB objects and parameter rows). Weak references
// go through the JNI environment of the calling thread, which the vector
// has no service for; a reader promotes one to a local reference before
// use (LocalFromWeak) and answers the unreachable-object error when it was
// collected. Strong references, through the vector's reference services,
// remain only for objects of the JVM's own classes (a row table's
// character-set String), which pin no class loader.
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

// The test build's fault: while armed, the next NewGlobalRef or NewWeakRef
// answers null and disarms it.
void ArmRefFault(bool armed) noexcept;

}  // namespace jmr
