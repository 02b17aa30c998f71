// What the query and statement natives share: the acquire of the block
// with its store handle and row table, and the release of both sides.
#pragma once

#include <jni.h>

#include <cstdint>

#include "jmr/shared/bridge_blocks.h"

namespace jmr {

class NativeCall;
struct NativeRow;

// The texts and codes that tell a query's acquire and release from a
// statement's.
struct DataKind {
  int32_t tokClass;      // SPI_TOKCLS_MQRY or SPI_TOKCLS_MSTM
  int32_t javaClass;     // jcls::MDSQuery or jcls::MDSStatement
  int32_t rowTableField; // qryRTbl or stmRTbl
  int32_t iIdField;
  int32_t tIdField;
  const char* iIdStep;
  const char* tIdStep;
  const char* rowTableStep;
  const char* globalRefText;
  const char* dsVerText;
  JMR_ROWCOUNT_CB rowCountCb;
};

// The acquire: `call` has entered the session block. The query's or
// statement's token, or 0 when the native ends (thrown; nothing left).
jint AcquireData(NativeCall& call, const DataKind& kind, jshort dsVer, jobject tableRef,
                 jint options);

// The release of `token`: `call` has entered (EnterToEnd) the block and its
// row table, or found the token without a block (null: only the token
// goes). Gives the store's handle back, then ends the bridge's side; the
// store's failure is raised. The token is dead afterwards whatever the
// store answered.
void ReleaseData(NativeCall& call, const DataKind& kind, jint token, JMR_QRY_DSC* block);

// The bodies of the acquire and release natives, the same for both kinds
// but for their rows (operation, states) and texts.
jint AcquireDataNative(JNIEnv* env, jobject self, const NativeRow& row, const DataKind& kind,
                       jint sesToken, jshort dsVer, jobject tableRef, jint options);
void ReleaseDataNative(JNIEnv* env, jobject self, const NativeRow& row, const DataKind& kind,
                       jint token);

// The store handle's row count into the object's rowCount.
int32_t PutRowCount(JMR_QRY_DSC* block, int32_t javaClass, int32_t field) noexcept;

}  // namespace jmr
