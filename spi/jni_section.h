// Binding a bridge's Java section against the running JVM, and the
// process-wide Java VM word.
//
// MDS_Spi_Bind stores the section's JavaVm into the process word and then
// binds the section; Spi_Unbind (or a bind that fails after this step)
// unbinds it. The bind runs on the thread that loads the bridge and the
// unbind on the one that unloads it; the section itself takes no lock. The
// process word is guarded by its own mutex, and so is the Throwable class
// that bound sections share (spi::jni::ThrowableClass).
#pragma once

#include <jni.h>

#include <cstdint>

#include "spi/java_section.h"
#include "spi/spi_vector.h"

extern "C" {

// Resolves every class of dsc->pJavaSec as a global reference, its method
// and field ids, writes its static constants and registers its natives.
// 0, or MDS_RET_SPIJSECBAD with the failing step as detail in fb->MdsWrn
// (RCode is left to the caller; "Throwable" when the JVM cannot give the
// class the exception services check against). A bind that fails part-way undoes what it
// bound before it returns; the JNI exception of the failing step stays
// pending.
int32_t Spi_Jni_SectionBind(MDS_SPI_DSC* dsc, MDS_FEEDBACK* fb);

// Unregisters the natives, deletes the class references and sets the
// section's JavaVm to null; ids stay for a later bind to overwrite. 0, or
// MDS_RET_SPIJSECBAD (no detail) when there is no JNI environment.
int32_t Spi_Jni_SectionUnbind(MDS_SPI_DSC* dsc, MDS_FEEDBACK* fb);

}  // extern "C"

namespace spi {

// The process-wide Java VM word: the JavaVm of the last section given to a
// bind. It outlives every vector.
void SetProcessJavaVm(JavaVM* vm);
JavaVM* ProcessJavaVm();

}  // namespace spi
