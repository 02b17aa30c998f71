// Test seams of the query and statement natives, for answers the real
// store and the real JNI services never give on their own:
// - a query whose store fetch answers a warning other than end of data
//   with its row (the handle's fetch slot is wrapped);
// - a session whose abort at its instance's end fails after aborting (the
//   session handle's abort slot is wrapped);
// - the services vector answering a chosen code to the field writes of one
//   field of one class (its set-short and set-object slots are wrapped).
// One seam of each kind at a time; DisarmDataSeams puts every slot back.
// Never part of the shipped library.
#pragma once

#include <jni.h>

namespace jmr::testing {

bool RegisterDataSeams(JNIEnv* env, jclass cls);
void DisarmDataSeams();

}  // namespace jmr::testing
