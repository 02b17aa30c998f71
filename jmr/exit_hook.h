// The JVM's exit ends the store instances that are still open.
//
// The JVM runs JNI_OnUnload only when the class loader that loaded the
// bridge is collected, never at its own exit, so an instance still open
// then would keep its store open until the process is gone: its locks
// held to the last moment and, on an instance without transactions, what
// it wrote still in the cache. The bridge therefore asks the JVM's tool
// interface for its death event, which the JVM sends once every shutdown
// hook of the application has finished (System.exit, or the end of the
// last thread), and ends every open instance then (jmr/instance_end.h).
//
// A shutdown hook of the Java layer would do the same, but as a Java
// object it would keep the layer's class loader, and with it the bridge,
// loaded for good, and it would race the application's own hooks.
//
// Installed by JNI_OnLoad, removed by JNI_OnUnload before the library goes.
#pragma once

#include <jni.h>

namespace jmr {

// False when the JVM offers no tool interface: the instances are then
// left to the process's end.
bool InstallExitHook(JavaVM* vm) noexcept;
void RemoveExitHook() noexcept;

}  // namespace jmr
