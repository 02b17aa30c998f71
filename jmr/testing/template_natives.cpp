// Test natives of the raisers, the report and the native template, for
// com.quenby.vum.kyoref.jmr.testing.BridgeTestNatives: a chain of bridge
// blocks over crafted store handles (the natives that make real ones come
// later), feedback records crafted byte for byte, and rows of every kind of
// native, run through the template with a store call that answers what the
// test asks. Never part of the shipped library.
#include "jmr/testing/template_natives.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <new>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "jmr/block_release.h"
#include "jmr/bridge_heap.h"
#include "jmr/bridge_state.h"
#include "jmr/class_table.h"
#include "jmr/diag_names.h"
#include "jmr/global_refs.h"
#include "jmr/mds_diag.h"
#include "jmr/native_template.h"
#include "jmr/raisers.h"
#include "jmr/shared/exception_build.h"
#include "mds/data/mds_stbl_query.h"
#include "mds/rowtable/lob_slot.h"
#include "spi/feedback.h"
#include "spi/token_pool.h"
#include "testing/store_test_hook.h"

namespace jmr::testing {
namespace {

// The store side of the chain, as the store would have filled it.
struct CraftedStore {
  MDS_CTL_HDL ctl{};
  MDS_SES_HDL ses{};
  MDS_STBL_QUERY handle{};  // a statement's handle begins the same way
  MDS_STBL_FMT format{};
  MDS_RRS_TBL table{};
  uint32_t lobListId = MDS_STBL_LOBL_FMTID;  // a LOB list handle as far as its id word
};

struct Chain {
  CraftedStore* store = nullptr;
  JMR_INS_HDL* ins = nullptr;
  JMR_SES_HDL* ses = nullptr;
  JMR_QRY_DSC* data = nullptr;
  int32_t dataClass = 0;
  JMR_RTBL_DSC* rt = nullptr;
  SPI_TOKEN storeLobToken = 0;
};

Chain g_chain;  // one chain at a time; the tests make and end it on one thread

// Tokens without a block, for the missing-block answers.
SPI_TOKEN g_emptyTokens[8] = {};

MDS_SPI_DSC* Dsc() { return BoundVector(); }

SPI_TOKEN Token(int32_t cls, void* block) {
  MDS_FEEDBACK fb = spi::PrivateFeedback();
  SPI_TOKEN token = 0;
  SPI_TOK_ELE* element = nullptr;
  if (Dsc()->Slots.Spi_Tok_Acquire(Dsc(), &token, cls, &element, &fb) != 0) return 0;
  element->User = reinterpret_cast<uintptr_t>(block);
  return token;
}

void CopyText(char (&field)[MDS_FEEDBACK_TEXT], JNIEnv* env, jbyteArray bytes) {
  std::memset(field, 0, sizeof field);
  if (bytes == nullptr) return;
  const jsize n = std::min<jsize>(env->GetArrayLength(bytes), MDS_FEEDBACK_TEXT);
  env->GetByteArrayRegion(bytes, 0, n, reinterpret_cast<jbyte*>(field));
}

std::string Bytes(JNIEnv* env, jbyteArray bytes) {
  std::string s(static_cast<std::size_t>(env->GetArrayLength(bytes)), '\0');
  env->GetByteArrayRegion(bytes, 0, static_cast<jsize>(s.size()), reinterpret_cast<jbyte*>(s.data()));
  return s;
}

MDS_FEEDBACK Record(JNIEnv* env, jint rc, jint wc, jint ic, jbyteArray mdsTxt, jbyteArray mdsWrn,
                    jbyteArray intTxt) {
  MDS_FEEDBACK fb = spi::PrivateFeedback();
  fb.RCode = rc;
  fb.WCode = wc;
  fb.ICode = ic;
  CopyText(fb.MdsTxt, env, mdsTxt);
  CopyText(fb.MdsWrn, env, mdsWrn);
  CopyText(fb.IntTxt, env, intTxt);
  return fb;
}

// --- the chain ---------------------------------------------------------

jint JNICALL CraftChain(JNIEnv*, jclass, jobject owner, jint rowTableType) {
  if (g_chain.store != nullptr || owner == nullptr) return -1;
  Chain c;
  c.store = new CraftedStore();
  CraftedStore& s = *c.store;
  s.ctl.FMTID = MDS_CTL_HDL_FMTID;
  s.ctl.logicalName = "store1";
  s.ctl.ownerName = "owner1";
  s.ctl.location = "/tmp/kyo/store1/";
  s.ses.FMTID = MDS_SES_HDL_FMTID;
  s.ses.containerName = "ctn1";
  s.ses.containerLocation = "/tmp/kyo/ctn1/";
  s.format.dataFile = "r0001.dat";
  s.format.lastPartFile = "k0001.idx";
  MDS_STBL_ROWHDL& h = s.handle.head;
  h.format = &s.format;
  h.table = &s.table;
  h.tableSetSlot = 0x04030201;
  h.tableNumber = 0x0605;
  const uint8_t key[7] = {0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D};
  std::memcpy(h.lastRowKey, key, sizeof key);
  h.rowCount = 1234567;
  h.rowBytes = 4096;
  h.encodedBytes = 2048;
  h.lastEncodedLength = 64;
  h.lastStoredLength = 0;
  s.table.prepState = 0x30000000;
  s.table.pSchema = const_cast<char*>("SCH");
  s.table.pTable = const_cast<char*>("TBL");
  s.table.pAliasSchema = const_cast<char*>("ESCH");
  s.table.pAliasTable = const_cast<char*>("ETBL");

  c.ins = static_cast<JMR_INS_HDL*>(AllocBlock(sizeof(JMR_INS_HDL)));
  c.ses = static_cast<JMR_SES_HDL*>(AllocBlock(sizeof(JMR_SES_HDL)));
  c.data = static_cast<JMR_QRY_DSC*>(AllocBlock(sizeof(JMR_QRY_DSC)));
  c.rt = static_cast<JMR_RTBL_DSC*>(AllocBlock(sizeof(JMR_RTBL_DSC) + sizeof(JMR_LOB_DSC)));
  c.ins->idWord = JMR_INS_HDL_FMTID;
  c.ins->fb = spi::PrivateFeedback();
  c.ins->object = NewWeakRef(owner);
  c.ins->ctlHdl = &s.ctl;
  c.ins->token = Token(SPI_TOKCLS_MINS, c.ins);

  c.ses->idWord = JMR_SES_HDL_FMTID;
  c.ses->fb = spi::PrivateFeedback();
  c.ses->instance = c.ins;
  c.ses->object = NewWeakRef(owner);
  c.ses->sesHdl = &s.ses;
  std::strcpy(c.ses->uri, "wqlmds:ctn1");
  c.ses->uriLength = static_cast<uint16_t>(std::strlen(c.ses->uri));
  c.ses->token = Token(SPI_TOKCLS_MSES, c.ses);

  const bool statement = rowTableType == JMR_RTBL_STATEMENT;
  c.dataClass = statement ? SPI_TOKCLS_MSTM : SPI_TOKCLS_MQRY;
  c.data->idWord = JMR_QRY_DSC_FMTID;
  c.data->fb = spi::PrivateFeedback();
  c.data->instance = c.ins;
  c.data->session = c.ses;
  c.data->rowTable = c.rt;
  c.data->object = NewWeakRef(owner);
  c.data->store.query = &s.handle;
  c.data->token = Token(c.dataClass, c.data);

  c.rt->idWord = JMR_RTBL_DSC_FMTID;
  c.rt->fb = spi::PrivateFeedback();
  c.rt->instance = c.ins;
  c.rt->owner = c.data;
  c.rt->type = static_cast<int16_t>(rowTableType);
  c.rt->storeTable = &s.table;
  c.rt->object = NewWeakRef(owner);
  c.rt->sourceKind = 1;
  c.rt->targetKind = 0;
  c.rt->identityCount = 0;
  c.rt->token = Token(SPI_TOKCLS_RTBL, c.rt);
  c.data->rowTableObject = c.rt->object;
  c.rt->lobBlocks = reinterpret_cast<JMR_LOB_DSC*>(c.rt + 1);
  c.rt->lobCount = 1;
  JMR_LOB_DSC& lob = c.rt->lobBlocks[0];
  lob.idWord = JMR_LOB_DSC_FMTID;
  lob.rowTable = c.rt;
  lob.object = NewWeakRef(owner);
  lob.token = Token(SPI_TOKCLS_MLOB, &lob);

  // A token of the store's own LOB slots: class 6 too, another block.
  MDS_FEEDBACK fb = spi::PrivateFeedback();
  mds::rowtable::AcquireLobToken(Dsc(), reinterpret_cast<MDS_STBL_LOBL*>(&s.lobListId),
                                 &c.storeLobToken, &fb);
  g_chain = c;
  return 0;
}

jint JNICALL ChainToken(JNIEnv*, jclass, jint tokClass) {
  const Chain& c = g_chain;
  if (c.store == nullptr) return 0;
  switch (tokClass) {
    case SPI_TOKCLS_MINS: return static_cast<jint>(c.ins->token);
    case SPI_TOKCLS_MSES: return static_cast<jint>(c.ses->token);
    case SPI_TOKCLS_MQRY:
    case SPI_TOKCLS_MSTM: return static_cast<jint>(c.data->token);
    case SPI_TOKCLS_RTBL: return static_cast<jint>(c.rt->token);
    case SPI_TOKCLS_MLOB: return static_cast<jint>(c.rt->lobBlocks[0].token);
    case -SPI_TOKCLS_MLOB: return static_cast<jint>(c.storeLobToken);  // the store's
    default: return 0;
  }
}

// Whether a native is inside the chain's block of `tokClass` now.
jboolean JNICALL ChainBlockHeld(JNIEnv*, jclass, jint tokClass) {
  const Chain& c = g_chain;
  if (c.store == nullptr) return JNI_FALSE;
  const uint32_t* word = nullptr;
  switch (tokClass) {
    case SPI_TOKCLS_MINS: word = &c.ins->busy; break;
    case SPI_TOKCLS_MSES: word = &c.ses->busy; break;
    case SPI_TOKCLS_MQRY:
    case SPI_TOKCLS_MSTM: word = &c.data->busy; break;
    case SPI_TOKCLS_RTBL: word = &c.rt->busy; break;
    default: return JNI_FALSE;
  }
  return IsHeld(word) ? JNI_TRUE : JNI_FALSE;
}

// A live token of `tokClass` whose element holds no block.
jint JNICALL EmptyToken(JNIEnv*, jclass, jint tokClass) {
  if (tokClass < 1 || tokClass > 7) return 0;
  if (g_emptyTokens[tokClass] == 0) g_emptyTokens[tokClass] = Token(tokClass, nullptr);
  return static_cast<jint>(g_emptyTokens[tokClass]);
}

void JNICALL DropEmptyTokens(JNIEnv*, jclass) {
  for (int32_t cls = 1; cls < 8; ++cls) {
    if (g_emptyTokens[cls] == 0) continue;
    MDS_FEEDBACK fb = spi::PrivateFeedback();
    SPI_TOK_ELE* element = nullptr;
    if (Dsc()->Slots.Spi_Tok_Resolve(Dsc(), g_emptyTokens[cls], cls, &element, &fb, 0) == 0) {
      Dsc()->Slots.Spi_Tok_Release(Dsc(), g_emptyTokens[cls], cls, element, &fb);
    }
    g_emptyTokens[cls] = 0;
  }
}

// Tokens without a block that fill a class of the pool up to `leave` free
// ones, for the refusals of a full class.
std::vector<std::pair<SPI_TOKEN, int32_t>> g_fillTokens;

jint JNICALL FillTokens(JNIEnv*, jclass, jint tokClass, jint leave) {
  const int32_t live = KyoTest_TokensInUse(tokClass);
  if (live < 0 || leave < 0) return -1;
  jint taken = 0;
  for (int32_t n = SPI_TOK_CLASS_MAX_LIVE - live - leave; taken < n; ++taken) {
    const SPI_TOKEN token = Token(tokClass, nullptr);
    if (token == 0) return -1;
    g_fillTokens.emplace_back(token, tokClass);
  }
  return taken;
}

void JNICALL DropFilledTokens(JNIEnv*, jclass) {
  for (const auto& [token, tokClass] : g_fillTokens) {
    MDS_FEEDBACK fb = spi::PrivateFeedback();
    SPI_TOK_ELE* element = nullptr;
    if (Dsc()->Slots.Spi_Tok_Resolve(Dsc(), token, tokClass, &element, &fb, 0) == 0) {
      Dsc()->Slots.Spi_Tok_Release(Dsc(), token, tokClass, element, &fb);
    }
  }
  g_fillTokens.clear();
}

void JNICALL PinRowTable(JNIEnv*, jclass, jint pins) {
  if (g_chain.rt != nullptr) g_chain.rt->pins = static_cast<uint32_t>(pins);
}

// Ends the chain through the release routines, as a cascade does: 0, or 1
// when the row table is pinned (nothing changed).
jint JNICALL EndChain(JNIEnv*, jclass) {
  Chain& c = g_chain;
  if (c.store == nullptr) return 0;
  MDS_FEEDBACK fb = spi::PrivateFeedback();
  if (ReleaseDataBlock(c.data, c.dataClass, Holder::kOther, &fb).refused) return 1;
  ReleaseSessionBlock(c.ses, Holder::kOther, &fb);
  ReleaseInstanceBlock(c.ins, Holder::kOther, &fb);
  mds::rowtable::ReleaseLobToken(Dsc(), reinterpret_cast<MDS_STBL_LOBL*>(&c.store->lobListId),
                                 c.storeLobToken, &fb);
  delete c.store;
  c = Chain{};
  return 0;
}

// --- raisers -------------------------------------------------------------

enum RaiserKind : jint {
  kPlain = 0,
  kIllegalArg = 1,
  kIllegalState = 2,
  kOutOfMemory = 3,
  kIOException = 4,
  kBuildOnly = 5,  // Rctl_ThrowMds: the object, nothing thrown
};

enum RaiseMode : jint {
  kNormal = 0,
  kAfterPending = 1,  // an exception is pending before the raise
  kBuildFails = 2,    // building the MDSException fails with one pending
};

jthrowable RefuseBuild(JNIEnv* env) {
  jclass cls = env->FindClass("java/lang/UnsupportedOperationException");
  if (cls != nullptr) {
    env->ThrowNew(cls, "build refused");
    env->DeleteLocalRef(cls);
  }
  return nullptr;
}

jobject JNICALL Raise(JNIEnv* env, jclass, jint raiser, jint mode, jint rc, jint wc, jint ic,
                      jbyteArray mdsTxt, jbyteArray mdsWrn, jbyteArray intTxt, jbyteArray text1,
                      jbyteArray text2) {
  MDS_FEEDBACK fb = Record(env, rc, wc, ic, mdsTxt, mdsWrn, intTxt);
  const std::string t1 = text1 != nullptr ? Bytes(env, text1) : std::string();
  const std::string t2 = text2 != nullptr ? Bytes(env, text2) : std::string();
  const char* first = text1 != nullptr ? t1.c_str() : fb.MdsTxt;
  const char* second = text2 != nullptr ? t2.c_str() : fb.IntTxt;
  if (mode == kAfterPending) {
    Dsc()->Slots.Spi_Jni_Throw(Dsc(), jcls::IllegalStateException, "first exception", nullptr);
  }
  if (mode == kBuildFails) SetBuildFault(&RefuseBuild);
  switch (raiser) {
    case kPlain: Rctl_ThrowMdsPlain(&fb, first, second); break;
    case kIllegalArg: Rctl_ThrowIllegalArg(&fb, first, second); break;
    case kIllegalState: Rctl_ThrowIllegalState(&fb, first, second); break;
    case kOutOfMemory: Rctl_ThrowOutOfMemory(&fb, first, second); break;
    case kIOException: Rctl_ThrowIOException(&fb, first, second); break;
    case kBuildOnly: {
      const jthrowable built = Rctl_ThrowMds(env, &fb, first, second);
      SetBuildFault(nullptr);
      return env->ExceptionCheck() ? nullptr : built;
    }
    default: break;
  }
  SetBuildFault(nullptr);
  return nullptr;
}

// --- the report ----------------------------------------------------------

enum DiagBlocksGiven : jint {
  kNone = 0,
  kInstance = 1,
  kInstanceSession = 2,
  kSessionOnly = 3,
  kFurther = 4,  // instance, session and the chain's query or statement or row table by the flags
};

jobject JNICALL Diagnose(JNIEnv* env, jclass, jobject owner, jobject related, jint classId,
                         jint operation, jint blocks, jint flags, jint rc, jint wc, jint ic,
                         jbyteArray mdsTxt, jbyteArray mdsWrn, jbyteArray intTxt,
                         jboolean report) {
  MDS_FEEDBACK fb = Record(env, rc, wc, ic, mdsTxt, mdsWrn, intTxt);
  fb.SmtField1 = 11;
  fb.QryField2 = -4;
  fb.DscDur = 3000000000u;
  fb.OprCnt = 5;
  const Chain& c = g_chain;
  JMR_INS_HDL* ins = blocks == kInstance || blocks == kInstanceSession || blocks == kFurther ? c.ins : nullptr;
  JMR_SES_HDL* ses = blocks == kInstanceSession || blocks == kSessionOnly || blocks == kFurther ? c.ses : nullptr;
  void* further = nullptr;
  if (blocks == kFurther) {
    further = (static_cast<uint32_t>(flags) & kDiagRowTableBlock) != 0 ? static_cast<void*>(c.rt)
                                                                        : static_cast<void*>(c.data);
  }
  jobject diag = nullptr;
  Rctl_MdsDiag(env, owner, related, &diag, classId, operation, ins, ses, further, &fb,
               static_cast<uint32_t>(flags),
               report ? DiagReportMode::kPrint : DiagReportMode::kObjectOnly);
  return diag;
}

// --- the template ----------------------------------------------------------

constexpr int32_t kQueryStates[] = {300, 301, 302, 319};
constexpr int32_t kStatementStates[] = {300, 301, 302};
constexpr int32_t kSessionStates[] = {300, 301, 302, 315};
constexpr int32_t kLobStates[] = {300, 301, 302, 309};

constexpr NativeRow kRows[] = {
    // 0: a query native that moves a row (fetchQry)
    {.block = BlockKind::kQuery, .busy = Busy::kWithRow,
     .missingBlockText = "JMR - MQRY Invalid QryDsc or RtbDsc", .area = 0, .classId = kJmrQuery,
     .operation = 44, .stateCodes = kQueryStates, .diagClass = jcls::MDSQuery,
     .diagField = jfld::MDSQuery::mdsDiag},
    // 1: a statement native (execStm)
    {.block = BlockKind::kStatement, .busy = Busy::kWithRow,
     .missingBlockText = "JMR - MSTM Invalid StmDsc or RtbDsc", .classId = kJmrStatement,
     .operation = 33, .stateCodes = kStatementStates, .diagClass = jcls::MDSStatement,
     .diagField = jfld::MDSStatement::mdsDiag},
    // 2: a session native with 800 listed (beginTxn, and open's 800)
    {.block = BlockKind::kSession, .busy = Busy::kBlock,
     .missingBlockText = "JMR - MSES Invalid SesHdl", .area = kAreaSession,
     .classId = kJmrSession, .operation = 22, .stateCodes = kSessionStates,
     .outOfMemoryOn800 = true, .diagClass = jcls::MDSSession,
     .diagField = jfld::MDSSession::mdsDiag},
    // 3: an administration native that the store answers itself
    {.block = BlockKind::kInstance, .busy = Busy::kNone, .missingBlockText = "JMR - InsRef is NULL",
     .classId = -2, .operation = 3, .diagClass = jcls::MDSInstance,
     .diagField = jfld::MDSInstance::mdsDiag},
    // 4: a column accessor, whose warnings leave a diagnostic
    {.block = BlockKind::kRowTable, .busy = Busy::kBlock, .classId = kJmrRowTable,
     .operation = 70, .warningLeavesDiag = true, .diagClass = jcls::MDSRTbl,
     .diagField = jfld::MDSRTbl::mdsDiag},
    // 5: a LOB channel native
    {.block = BlockKind::kLob, .busy = Busy::kBlock, .missingBlockText = "JMR - MLOB Invalid LobDsc",
     .classId = kJmrBlob, .operation = 61, .stateCodes = kLobStates, .lobChannel = true,
     .diagClass = jcls::MDSBlob, .diagField = jfld::MDSBlob::mdsDiag},
    // 6: the benchmark's row: a row table, no diagnostic field
    {.block = BlockKind::kRowTable, .busy = Busy::kBlock, .classId = kJmrRowTable},
    // 7: an administration native beside others on its instance (a list)
    {.block = BlockKind::kInstance, .busy = Busy::kShared, .missingBlockText = "JMR - InsRef is NULL",
     .classId = -2, .operation = 3, .stackRecord = true, .diagClass = jcls::MDSInstance,
     .diagField = jfld::MDSInstance::mdsDiag},
};

// A store call that waits is let go early by openHeld, so that a test holding
// a block while it checks other threads does not race a fixed sleep on a
// loaded machine. A call waits for the next opening after it began.
struct HeldGate {
  std::mutex mutex;
  std::condition_variable opened;
  std::uint64_t openings = 0;

  std::uint64_t Openings() {
    std::lock_guard lock(mutex);
    return openings;
  }
  void WaitPast(std::uint64_t seen, std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex);
    opened.wait_for(lock, limit, [&] { return openings != seen; });
  }
  void Open() {
    {
      std::lock_guard lock(mutex);
      ++openings;
    }
    opened.notify_all();
  }
};

HeldGate& Gate() {
  static HeldGate gate;
  return gate;
}

// Store calls of templateCall that ran to their end, counted while the
// native is still inside its block: a release that waits for the native
// returns only after this has moved.
std::atomic<std::int64_t> g_storeCallsEnded{0};

// Runs row `row` with a store call that waits `sleepMillis` (or until
// openHeld), then answers rc, wc and MdsTxt; a negative wait makes the call
// throw std::bad_alloc. 1 success, 2 a warning's diagnostic, 0 the native
// ended with an exception (or was refused).
jint TemplateCallBody(JNIEnv* env, jobject self, jint row, jint token, jint rc, jint wc,
                      jbyteArray mdsTxt, jint sleepMillis) {
  if (row < 0 || row >= static_cast<jint>(std::size(kRows))) return -1;
  char text[MDS_FEEDBACK_TEXT];
  CopyText(text, env, mdsTxt);
  // Read before the block is entered: a test that sees the block held and
  // then opens the gate always lets this call go.
  const std::uint64_t openingsBefore = Gate().Openings();
  NativeCall call(env, self, kRows[row]);
  if (!call.Enter(token)) return 0;
  const Outcome outcome = call.Run([&](MDS_FEEDBACK* fb) {
    if (sleepMillis < 0) throw std::bad_alloc();
    if (sleepMillis > 0) Gate().WaitPast(openingsBefore, std::chrono::milliseconds(sleepMillis));
    g_storeCallsEnded.fetch_add(1);
    fb->RCode = rc;
    fb->WCode = wc;
    std::memcpy(fb->MdsTxt, text, sizeof text);
    return rc;
  });
  if (outcome == Outcome::kRaised) return 0;
  if (!call.StoreDiag()) return 0;
  return outcome == Outcome::kWarning ? 2 : 1;
}

void JNICALL OpenHeld(JNIEnv*, jclass) { Gate().Open(); }

jlong JNICALL StoreCallsEnded(JNIEnv*, jclass) { return g_storeCallsEnded.load(); }

jint JNICALL TemplateCall(JNIEnv* env, jclass, jobject self, jint row, jint token, jint rc,
                          jint wc, jbyteArray mdsTxt, jint sleepMillis) {
  return GuardNative(env, jint{0}, [&] {
    return TemplateCallBody(env, self, row, token, rc, wc, mdsTxt, sleepMillis);
  });
}

// Rctl_MdsDiag with an exception pending: nothing is made or printed.
jint JNICALL DiagnoseAfterPending(JNIEnv* env, jclass, jobject owner) {
  Dsc()->Slots.Spi_Jni_Throw(Dsc(), jcls::IllegalStateException, "first exception", nullptr);
  MDS_FEEDBACK fb = spi::PrivateFeedback();
  fb.RCode = 300;
  jobject diag = nullptr;
  const int32_t rc = Rctl_MdsDiag(env, owner, owner, &diag, kJmrInstance, 10, g_chain.ins,
                                  nullptr, nullptr, &fb, 0);
  return diag == nullptr ? rc : -1;
}

// The benchmark's pair: the template's success path, and nothing.
jint JNICALL TemplateCost(JNIEnv* env, jclass, jobject self, jint token) {
  NativeCall call(env, self, kRows[6]);
  if (!call.Enter(token)) return 0;
  return call.Run([](MDS_FEEDBACK*) { return 0; }) == Outcome::kSuccess ? 1 : 0;
}
jint JNICALL EmptyNative(JNIEnv*, jclass, jobject, jint token) { return token != 0 ? 1 : 0; }

// Debug breaks through the services vector, counted instead of made.
std::atomic<std::int64_t> g_breaks{0};
PFN_Spi_Diag_Break g_realBreak = nullptr;

int32_t CountingBreak(MDS_SPI_DSC*, int32_t, uint32_t, MDS_FEEDBACK*, uint32_t) {
  g_breaks.fetch_add(1);
  return 0;
}

// With `on`, the vector's break counts from 0 from now on; without, it is
// the vector's own again. The breaks counted so far.
jlong JNICALL CountBreaks(JNIEnv*, jclass, jboolean on) {
  const jlong counted = g_breaks.exchange(0);
  if (on && g_realBreak == nullptr) {
    g_realBreak = Dsc()->Slots.Spi_Diag_Break;
    Dsc()->Slots.Spi_Diag_Break = &CountingBreak;
  } else if (!on && g_realBreak != nullptr) {
    Dsc()->Slots.Spi_Diag_Break = g_realBreak;
    g_realBreak = nullptr;
  }
  return counted;
}

template <typename F>
JNINativeMethod Native(const char* name, const char* signature, F* fn) {
  return {const_cast<char*>(name), const_cast<char*>(signature), reinterpret_cast<void*>(fn)};
}

}  // namespace

bool RegisterTemplateNatives(JNIEnv* env, jclass cls) {
  const JNINativeMethod natives[] = {
      Native("craftChain", "(Lcom/quenby/vum/kyoref/jmr/MDSInstance;I)I", &CraftChain),
      Native("chainToken", "(I)I", &ChainToken),
      Native("chainBlockHeld", "(I)Z", &ChainBlockHeld),
      Native("emptyToken", "(I)I", &EmptyToken),
      Native("dropEmptyTokens", "()V", &DropEmptyTokens),
      Native("fillTokens", "(II)I", &FillTokens),
      Native("dropFilledTokens", "()V", &DropFilledTokens),
      Native("pinRowTable", "(I)V", &PinRowTable),
      Native("endChain", "()I", &EndChain),
      Native("raise", "(IIIII[B[B[B[B[B)Ljava/lang/Throwable;", &Raise),
      Native("diagnose",
             "(Lcom/quenby/vum/kyoref/jmr/MDSInstance;Ljava/lang/Object;IIIIIII[B[B[BZ)"
             "Lcom/quenby/vum/kyoref/jmr/MDSDiagnostic;",
             &Diagnose),
      Native("templateCall", "(Ljava/lang/Object;IIII[BI)I", &TemplateCall),
      Native("openHeld", "()V", &OpenHeld),
      Native("storeCallsEnded", "()J", &StoreCallsEnded),
      Native("diagnoseAfterPending", "(Lcom/quenby/vum/kyoref/jmr/MDSInstance;)I",
             &DiagnoseAfterPending),
      Native("templateCost", "(Ljava/lang/Object;I)I", &TemplateCost),
      Native("emptyNative", "(Ljava/lang/Object;I)I", &EmptyNative),
      Native("countBreaks", "(Z)J", &CountBreaks),
  };
  return env->RegisterNatives(cls, natives, static_cast<jint>(std::size(natives))) == 0;
}

}  // namespace jmr::testing
