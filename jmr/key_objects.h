// Primary keys and indexes between Java and the store: an MDSTableKey or
// MDSTableIndex read into the store's key or index input (inside a table
// input or on its own), the values the store settled written back, and a
// new Java object built from a key or index description. Used by the
// table natives and by the key and index natives.
#pragma once

#include <jni.h>

#include "jmr/admin_call.h"
#include "mds/admin/dsc_blocks.h"
#include "mds/admin/inp_keys.h"

namespace jmr {

// The Java class of a primary key or an index, with its step texts.
struct KeyKind {
  int32_t cls;
  int32_t idField;          // pId or aId
  int32_t maxColumns;       // 64 or 16
  const char* nameInvalid;
  const char* keyColInvalid;
  const char* arrayInvalid;
  const char* arrayCopyFail;
  const char* optionsInvalid;
  const char* describeArrayInvalid;
  const char* tblRefPut;
  const char* namePut;
  const char* createTimePut;
  const char* cntKeyPut;
  const char* aigAioCntPut;
  const char* pageSizePut;
  const char* optionsPut;
  const char* tIdPut;
  const char* rowLenPut;
  const char* idPut;
};
extern const KeyKind kPrimaryKeyKind;
extern const KeyKind kIndexKind;

// Reads the key object `obj` into `in`, leaving its id words: name, column
// count (1 to the kind's maximum, else refused), the first count sequence
// numbers, options. False when the native ends (thrown).
bool ReadKey(AdminCall& a, jobject obj, MDS_INP_TKEY* in);
bool ReadIndex(AdminCall& a, jobject obj, MDS_INP_TIDX* in);

// Writes options, table id, key length and part id back into the object.
bool WriteBackKey(AdminCall& a, jobject obj, const MDS_INP_TKEY& in);
bool WriteBackIndex(AdminCall& a, jobject obj, const MDS_INP_TIDX& in);

// A new MDSTableKey or MDSTableIndex from a description, naming the table
// reference `tblRef`; null when the native ends (thrown or the JVM's).
jobject BuildKey(AdminCall& a, const MDS_MTKEY& key, jobject tblRef);
jobject BuildIndex(AdminCall& a, const MDS_MTIDX& index, jobject tblRef);

}  // namespace jmr
