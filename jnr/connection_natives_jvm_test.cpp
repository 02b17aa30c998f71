// The attachment and connection natives called from Java in an embedded
// JVM, over the scripted driver linked into this test: the limits abind
// publishes, the connect texts' bounds and bytes, sessions never
// abandoned, blocks kept reachable, busy blocks refused and the cascade of
// aunbind. Every test ends with the bridge's blocks and global references
// back where they started.
#include <gtest/gtest.h>
#include <jni.h>

#include <string>
#include <vector>

#include "jmr/shared/block_gate.h"
#include "jnr/block_resolve.h"
#include "jnr/block_texts.h"
#include "jnr/bridge_state.h"
#include "jnr/build_row.h"
#include "jnr/native_template.h"
#include "nds/testing/scripted_backend.h"
#include "spi/feedback.h"
#include "jnr/native_fixture_jvm.h"
#include "testing/jvm_harness.h"

namespace {

using namespace jnrtest;

// Adds nothing to NativeFixture; only the suite name differs.
class ConnectionNativesTest : public NativeFixture {};

TEST_F(ConnectionNativesTest, BindPublishesTheLimitsAndUnbindEndsIt) {
  const jint att = Bind();
  ASSERT_NE(att, 0) << TakeException();
  // Each entry is a short field on the adaptor that abind fills in. The length and H64 values come
  // from kThisBuild, so the test follows the build.
  const struct {
    const char* field;
    int value;
  } limits[] = {
      {"jnrVerId", 2}, {"jnrRelId", 2}, {"ndsVerId", 2}, {"ndsRelId", 2}, {"ndsMaxCon", 16},
      {"ndsMaxCmdCon", 128}, {"ndsMaxPrcCon", 128}, {"ndsMaxQryCon", 128}, {"ndsMaxStmCon", 128},
      {"ndsLenConStr", jnr::kThisBuild.lenConStr}, {"ndsH64ConStr", jnr::kThisBuild.h64ConStr},
      {"ndsLenConUsr", jnr::kThisBuild.lenConUsr}, {"ndsH64ConUsr", jnr::kThisBuild.h64ConUsr},
      {"ndsLenConPwd", jnr::kThisBuild.lenConPwd}, {"ndsH64ConPwd", jnr::kThisBuild.h64ConPwd},
  };
  for (const auto& l : limits) EXPECT_EQ(Short(adaptor_, l.field), l.value) << l.field;
  auto* block = BlockOf<JNR_ATT_HDL>(att, SPI_TOKCLS_NATT);
  ASSERT_NE(block, nullptr);
  // edsProp is copied from the driver's attachment handle into the Java attachment.
  EXPECT_EQ(Int(attObject_, "edsProp"), static_cast<int>(block->attHdl->EdsProp));
  EXPECT_EQ(NdsDiag(attObject_), nullptr);
  // The first unbind kills the token; the second must fail on the token itself, and rfind(..., 0)
  // == 0 checks only the message prefix.
  Unbind(att);
  EXPECT_EQ(TakeException(), "");
  EXPECT_EQ(BlockOf<JNR_ATT_HDL>(att, SPI_TOKCLS_NATT), nullptr) << "the token is dead";
  Unbind(att);
  EXPECT_EQ(TakeException().rfind("java.lang.IllegalArgumentException: JNR - Illogic Invalid Token", 0),
            0u);
}

// dbgJnrJni is set to 0x40 on the Java object; only the bind given option 0x08000000 takes it into
// the block's debugBits.
TEST_F(ConnectionNativesTest, BindTakesTheDebugBitsFromJavaUnderItsOption) {
  env()->SetIntField(attObject_, env()->GetFieldID(env()->GetObjectClass(attObject_), "dbgJnrJni", "I"),
                     0x40);
  const jint plain = Bind();
  const jint fromJava = Bind(0x08000000);
  ASSERT_NE(plain, 0);
  ASSERT_NE(fromJava, 0);
  EXPECT_EQ(BlockOf<JNR_ATT_HDL>(plain, SPI_TOKCLS_NATT)->debugBits & 0x40, 0u);
  EXPECT_EQ(BlockOf<JNR_ATT_HDL>(fromJava, SPI_TOKCLS_NATT)->debugBits, 0x40u);
}

TEST_F(ConnectionNativesTest, AFailedInitializeLeavesNothing) {
  // The driver's initialize answers 1017: abind gives 0, raises NDSException and stores a
  // diagnostic, and no block or global reference is left.
  Script::Push(EdsOp::Init, Answers(1017));
  EXPECT_EQ(Bind(), 0);
  EXPECT_EQ(TakeException().rfind("com.quenby.vum.kyoref.jnr.NDSException", 0), 0u);
  EXPECT_NE(NdsDiag(attObject_), nullptr);
  EXPECT_EQ(jnr::LiveBridgeBlocks(), blocksBefore_);
  EXPECT_EQ(jnr::LiveBridgeGlobalRefs(), refsBefore_);
}

// Each text at the build's length reaches the driver; one byte more is
// refused before the driver is called.
TEST_F(ConnectionNativesTest, ConnectTextsAreBoundedByTheBuildsLengths) {
  const jint att = Bind();
  ASSERT_NE(att, 0);
  // Builds a Java String of n 'x' characters, one UTF-8 byte each, so n is also the byte count.
  const auto text = [&](int n) { return JString(std::string(static_cast<std::size_t>(n), 'x').c_str()); };
  const int lc = jnr::kThisBuild.lenConStr, lu = jnr::kThisBuild.lenConUsr,
            lp = jnr::kThisBuild.lenConPwd;
  // The first case uses every text at its full length; each later case puts one text one byte over
  // and the other two at 4.
  const struct {
    int cstr, user, pwd;
    const char* refusedStep;  // null: accepted
  } cases[] = {
      {lc, lu, lp, nullptr},
      {lc + 1, 4, 4, "JNR - NCON Connect String"},
      {4, lu + 1, 4, "JNR - NCON UserId"},
      {4, 4, lp + 1, "JNR - NCON Password"},
  };
  for (const auto& c : cases) {
    // Packs the three lengths into one traced number: lengths 4, 4 and 9 trace as 40409.
    SCOPED_TRACE(c.cstr * 10000 + c.user * 100 + c.pwd);
    // A local frame per round, popped at its end, so the objects made in each round do not pile
    // up.
    ASSERT_EQ(env()->PushLocalFrame(16), 0);
    const int before = Connects();
    jobject con = NewConnection();
    const jint token = Connect(att, con, text(c.cstr), text(c.user), text(c.pwd));
    if (c.refusedStep == nullptr) {
      ASSERT_NE(token, 0) << TakeException();
      // Script::Connects records what the scripted driver received on each connect.
      EXPECT_EQ(Script::Connects().back().cstr.size(), static_cast<std::size_t>(c.cstr));
      EXPECT_EQ(Script::Connects().back().user.size(), static_cast<std::size_t>(c.user));
      EXPECT_EQ(Script::Connects().back().pwdLen, c.pwd);
      EXPECT_EQ(Int(con, "refHdl"), token);
      Call("cdisconnect", token);
      EXPECT_EQ(TakeException(), "");
      EXPECT_EQ(Int(con, "refHdl"), 0);
    } else {
      EXPECT_EQ(token, 0);
      // The raised message is the step text followed directly by kTooLong, since Throw's two texts
      // are joined.
      EXPECT_EQ(TakeException(), std::string("java.lang.IllegalArgumentException: ") +
                                     c.refusedStep + kTooLong);
      EXPECT_EQ(Connects(), before) << "no driver call";
      EXPECT_EQ(Int(con, "refHdl"), 0);
    }
    // The one extra block is the attachment's: an accepted connection was disconnected and a
    // refused one freed.
    EXPECT_EQ(jnr::LiveBridgeBlocks(), blocksBefore_ + 1);
    env()->PopLocalFrame(nullptr);
  }
}

TEST_F(ConnectionNativesTest, NoUserOptionPassesTheFlagsAndNoUser) {
  const jint att = Bind();
  jobject con = NewConnection();
  const jint token = Connect(att, con, JString("db1"), JString("someone"), JString("secret"), 0x1);
  ASSERT_NE(token, 0) << TakeException();
  // 0x10001 is kPlainTexts 0x10000 with kNoUser 0x1. The user and password are not read, so the
  // driver sees an empty user and length 0 although Java passed both.
  EXPECT_EQ(Script::Connects().back().flags, 0x10001u);
  EXPECT_EQ(Script::Connects().back().user, "");
  EXPECT_EQ(Script::Connects().back().pwdLen, 0);
  Call("cdisconnect", token);
}

// UTF-8 bytes, not modified UTF-8 nor the JVM's default charset; a NUL
// would cut the text in the driver; a null text is empty (the driver
// refuses it).
TEST_F(ConnectionNativesTest, ConnectTextsReachTheDriverAsUtf8) {
  const jint att = Bind();
  // In modified UTF-8 the emoji would take 6 bytes, giving 9; the driver must get the 7 plain
  // UTF-8 bytes.
  const std::u16string password = u"p\u00e9\U0001F600";  // 1 + 2 + 4 bytes in UTF-8
  Script::ExpectPassword("p\xc3\xa9\xf0\x9f\x98\x80");
  jobject con = NewConnection();
  const jint token = Connect(att, con, JString("db1"), JString("user"), Utf16(password));
  ASSERT_NE(token, 0) << TakeException();
  EXPECT_EQ(Script::Connects().back().pwdLen, 7);
  EXPECT_TRUE(Script::Connects().back().pwdMatched);
  auto* block = BlockOf<JNR_CON_HDL>(token, SPI_TOKCLS_NCON);
  ASSERT_NE(block, nullptr);
  // The password area, h64ConPwd + 2 bytes, must be all zero after the connect.
  const char* pwd = jnr::TextsOf(block, jnr::kThisBuild).password;
  EXPECT_EQ(std::string(pwd, static_cast<std::size_t>(jnr::kThisBuild.h64ConPwd) + 2),
            std::string(static_cast<std::size_t>(jnr::kThisBuild.h64ConPwd) + 2, '\0'))
      << "wiped once the driver has it";
  Call("cdisconnect", token);

  const int before = Connects();
  // Four UTF-16 units with a NUL in the middle: refused as holding NUL before the driver is
  // called, so the connect count stays the same.
  EXPECT_EQ(Connect(att, NewConnection(), Utf16(std::u16string(u"db\0x", 4)), JString("u"),
                    JString("p")),
            0);
  EXPECT_EQ(TakeException(),
            "java.lang.IllegalArgumentException: JNR - NCON Connect StringJNR - Converted string holds NUL");
  EXPECT_EQ(Connects(), before);

  // A null connect string reads as length 0 and reaches the driver, whose refusal surfaces as
  // IllegalArgumentException.
  EXPECT_EQ(Connect(att, NewConnection(), nullptr, JString("u"), JString("p")), 0);
  EXPECT_EQ(TakeException(),
            "java.lang.IllegalArgumentException: NDSException Generated refer to cause field");
}

TEST_F(ConnectionNativesTest, NullConnectionOrCharsetMakesNothing) {
  const jint att = Bind();
  EXPECT_EQ(Connect(att, nullptr, JString("db1"), JString("u"), JString("p")), 0);
  // Called directly, because the charset passed must be null.
  EXPECT_EQ(env()->CallIntMethod(adaptor_, Method("cconnect", kConnectSig), att, NewConnection(),
                                 JString("db1"), nullptr, JString("u"), JString("p"), 0),
            0);
  env()->ExceptionCheck();
  EXPECT_EQ(TakeException(), "");
  // Neither call made a block: only the attachment's is counted.
  EXPECT_EQ(jnr::LiveBridgeBlocks(), blocksBefore_ + 1);
}

TEST_F(ConnectionNativesTest, ASeventeenthConnectionIsIllegalState) {
  const jint att = Bind();
  std::vector<jint> tokens;
  // Fills all 16 sessions the attachment offers; each token must be non-zero.
  for (int i = 0; i < 16; ++i) {
    ASSERT_EQ(env()->PushLocalFrame(16), 0);
    tokens.push_back(Connect(att, NewConnection()));
    env()->PopLocalFrame(nullptr);
    ASSERT_NE(tokens.back(), 0) << TakeException();
  }
  jobject con = NewConnection();
  // The 17th is refused by the driver: IllegalStateException, a diagnostic on the Java object, and
  // refHdl back to 0 because the block was freed.
  EXPECT_EQ(Connect(att, con), 0);
  EXPECT_EQ(TakeException(),
            "java.lang.IllegalStateException: NDSException Generated refer to cause field");
  EXPECT_NE(NdsDiag(con), nullptr);
  EXPECT_EQ(Int(con, "refHdl"), 0);
  for (jint token : tokens) Call("cdisconnect", token);
  EXPECT_EQ(TakeException(), "");
}

// A connect the driver fails after listing its session: the bridge
// disconnects it, so the attachment's 16 sessions are never used up.
TEST_F(ConnectionNativesTest, AFailedConnectEndsItsSession) {
  const jint att = Bind();
  // Seventeen failed connects, one more than the sessions, so a single leaked session would make
  // the last round or the final connect fail.
  for (int i = 0; i < 17; ++i) {
    ASSERT_EQ(env()->PushLocalFrame(16), 0);
    Script::Push(EdsOp::Connect, Answers(1017));
    jobject con = NewConnection();
    EXPECT_EQ(Connect(att, con), 0);
    EXPECT_EQ(TakeException().rfind("com.quenby.vum.kyoref.jnr.NDSException", 0), 0u);
    EXPECT_NE(NdsDiag(con), nullptr);
    EXPECT_EQ(Int(con, "refHdl"), 0);
    env()->PopLocalFrame(nullptr);
  }
  // SesCount 0 proves every failed connect's session was disconnected.
  EXPECT_EQ(BlockOf<JNR_ATT_HDL>(att, SPI_TOKCLS_NATT)->attHdl->pCtl->SesCount, 0);
  const jint token = Connect(att, NewConnection());
  ASSERT_NE(token, 0) << TakeException();
  Call("cdisconnect", token);
}

// When that disconnect fails too, the session lives on: its block stays,
// reachable through refHdl, and cdisconnect ends both.
TEST_F(ConnectionNativesTest, AFailedConnectWhoseDisconnectFailsKeepsItsBlock) {
  const jint att = Bind();
  // A back end that reached the server and then failed: the session is
  // connected, and its disconnect fails too.
  nds::testing::Step reached = Answers(1017);
  // Runs inside the scripted connect and marks the session as connected, so the connect's failure
  // leaves a session that the bridge must disconnect.
  reached.action = [] {
    auto* ses = static_cast<NDS_SES_DSC*>(const_cast<void*>(Script::Calls().back().block));
    ses->Flags |= NDS_SES_CONNECTED;
  };
  Script::Push(EdsOp::Connect, reached);
  // That disconnect answers 1008, so Connect keeps the block and leaves its token in refHdl.
  Script::Push(EdsOp::Disconnect, Answers(1008));
  jobject con = NewConnection();
  EXPECT_EQ(Connect(att, con), 0);
  EXPECT_EQ(TakeException().rfind("com.quenby.vum.kyoref.jnr.NDSException", 0), 0u);
  const jint kept = Int(con, "refHdl");
  ASSERT_NE(kept, 0);
  // Two blocks above the start: the attachment and the kept connection.
  EXPECT_EQ(jnr::LiveBridgeBlocks(), blocksBefore_ + 2);
  // connHdl was already cleared, so cdisconnect makes no driver call, frees the block and zeroes
  // refHdl. SesCount is 0 because the driver's failed disconnect still ended the session.
  Call("cdisconnect", kept);
  EXPECT_EQ(TakeException(), "");
  EXPECT_EQ(Int(con, "refHdl"), 0);
  EXPECT_EQ(BlockOf<JNR_ATT_HDL>(att, SPI_TOKCLS_NATT)->attHdl->pCtl->SesCount, 0);
}

TEST_F(ConnectionNativesTest, AFailedDisconnectKeepsBlockAndToken) {
  const jint att = Bind();
  jobject con = NewConnection();
  const jint token = Connect(att, con);
  ASSERT_NE(token, 0);
  // 201 is in kSessionStates, so the refusal surfaces as IllegalStateException with a diagnostic,
  // and refHdl keeps the token.
  Script::Push(EdsOp::Disconnect, Answers(201));
  Call("cdisconnect", token);
  EXPECT_EQ(TakeException(),
            "java.lang.IllegalStateException: NDSException Generated refer to cause field");
  EXPECT_NE(NdsDiag(con), nullptr);
  EXPECT_EQ(Int(con, "refHdl"), token);
  // The second call finds connHdl cleared, frees the block without the driver, and StoreSuccess
  // nulls the diagnostic.
  Call("cdisconnect", token);
  EXPECT_EQ(TakeException(), "");
  EXPECT_EQ(NdsDiag(con), nullptr);
}

TEST_F(ConnectionNativesTest, CommitAndAbortPassTheirOptionsAndRaiseByCode) {
  const jint att = Bind();
  jobject con = NewConnection();
  const jint token = Connect(att, con);
  ASSERT_NE(token, 0);
  // A case with rc 0 pushes no step and gets the scripted driver's default answer; 201 surfaces as
  // IllegalStateException and 1017 as NDSException.
  const struct {
    const char* native;
    EdsOp op;
    int32_t rc;
    const char* thrown;
  } cases[] = {
      {"ctxncommit", EdsOp::TxnCommit, 0, ""},
      {"ctxnabort", EdsOp::TxnAbort, 0, ""},
      {"ctxncommit", EdsOp::TxnCommit, 201,
       "java.lang.IllegalStateException: NDSException Generated refer to cause field"},
      {"ctxnabort", EdsOp::TxnAbort, 1017, "com.quenby.vum.kyoref.jnr.NDSException"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.native) + " " + std::to_string(c.rc));
    if (c.rc != 0) Script::Push(c.op, Answers(c.rc));
    // Options 0x5 must reach the driver unchanged as its flags.
    Call(c.native, token, 0x5);
    EXPECT_EQ(Script::Calls().back().op, c.op);
    EXPECT_EQ(Script::Calls().back().flags, 0x5u);
    EXPECT_EQ(TakeException().substr(0, std::string(c.thrown).size()), c.thrown);
    // A diagnostic is stored exactly when the driver refused.
    EXPECT_EQ(NdsDiag(con) == nullptr, c.rc == 0);
  }
  Call("cdisconnect", token);
  // After the disconnect the token is dead, so the commit fails on it before any connection check.
  Call("ctxncommit", token);
  EXPECT_EQ(TakeException().rfind("java.lang.IllegalArgumentException: JNR - Illogic Invalid Token", 0),
            0u);
}

TEST_F(ConnectionNativesTest, CharsetVerifyWithAndWithoutAConnection) {
  const jint att = Bind();
  // Token 0 verifies a name without any connection; an unknown name is a plain false with no
  // exception.
  EXPECT_TRUE(Verify(0, JString("UTF-8")));
  EXPECT_FALSE(Verify(0, JString("no-such-charset")));
  EXPECT_EQ(TakeException(), "");
  const jint token = Connect(att, NewConnection());
  EXPECT_TRUE(Verify(token, JString("ISO-8859-1")));
  Call("cdisconnect", token);
  // Once the connection is gone, its token is refused as invalid.
  EXPECT_FALSE(Verify(token, JString("UTF-8")));
  EXPECT_EQ(TakeException().rfind("java.lang.IllegalArgumentException: JNR - Illogic Invalid Token", 0),
            0u);
  // 65 characters exceed the name length the native reads with, so it raises instead of answering
  // false.
  EXPECT_FALSE(Verify(0, JString(std::string(65, 'a').c_str())));
  EXPECT_EQ(TakeException(),
            std::string("java.lang.IllegalArgumentException: JNR - NCON CharSet Name") + kTooLong);
}

// A native inside a connection (here: the driver's commit, calling back)
// holds it: the same connection and the attachment's unbind are refused at
// once and nothing changes; another connection runs.
TEST_F(ConnectionNativesTest, ABusyConnectionRefusesOthersAtOnce) {
  const jint att = Bind();
  jobject con = NewConnection();
  const jint token = Connect(att, con);
  const jint other = Connect(att, NewConnection());
  ASSERT_NE(token, 0);
  ASSERT_NE(other, 0);
  std::vector<std::string> seen;
  nds::testing::Step step;
  // Runs inside the driver's commit on `token`: the nested abort and disconnect on it and the
  // attachment's unbind are each refused as busy, while the other connection's commit runs.
  step.action = [&] {
    Call("ctxnabort", token);
    seen.push_back(TakeException());
    Call("cdisconnect", token);
    seen.push_back(TakeException());
    Unbind(att);
    seen.push_back(TakeException());
    Call("ctxncommit", other);
    seen.push_back(TakeException());
  };
  Script::Push(EdsOp::TxnCommit, step);
  Call("ctxncommit", token);
  EXPECT_EQ(TakeException(), "");
  const std::string busy =
      "java.lang.IllegalStateException: JNR - Illogic Block in use by another thread";
  EXPECT_EQ(seen, (std::vector<std::string>{busy, busy, busy, ""}));
  attTokens_.push_back(att);  // the refused unbind left it
  // And a connect holds its attachment's session table.
  nds::testing::Step connecting;
  // Runs inside a connect, which holds the attachment: a second connect and the disconnect of
  // `other` are both refused as busy.
  connecting.action = [&] {
    seen.clear();
    seen.push_back(Connect(att, NewConnection()) == 0 ? TakeException() : "connected");
    Call("cdisconnect", other);
    seen.push_back(TakeException());
  };
  Script::Push(EdsOp::Connect, connecting);
  const jint third = Connect(att, NewConnection());
  ASSERT_NE(third, 0) << TakeException();
  EXPECT_EQ(seen, (std::vector<std::string>{busy, busy}));
  // Ends all three sessions so the fixture's counts come back.
  for (jint t : {token, other, third}) Call("cdisconnect", t);
}

// The driver's terminate ends every session: unbind ends their blocks too.
TEST_F(ConnectionNativesTest, UnbindEndsItsConnections) {
  const jint att = Bind();
  jobject con1 = NewConnection();
  jobject con2 = NewConnection();
  const jint t1 = Connect(att, con1);
  const jint t2 = Connect(att, con2);
  ASSERT_NE(t1, 0);
  ASSERT_NE(t2, 0);
  // Unbind ends both connections' blocks: each refHdl is cleared, each token is dead, and the
  // block and reference counts return to the start.
  Unbind(att);
  EXPECT_EQ(TakeException(), "");
  EXPECT_EQ(Int(con1, "refHdl"), 0);
  EXPECT_EQ(Int(con2, "refHdl"), 0);
  for (jint t : {t1, t2}) {
    Call("ctxncommit", t);
    EXPECT_EQ(TakeException().rfind("java.lang.IllegalArgumentException: JNR - Illogic Invalid Token", 0),
              0u);
  }
  EXPECT_EQ(jnr::LiveBridgeBlocks(), blocksBefore_);
  EXPECT_EQ(jnr::LiveBridgeGlobalRefs(), refsBefore_);
}

// Commands: the row count, the UTF-8 text the driver gets, a refused
// command kept for its diagnostics until icfree, nothing left by an empty
// text.
class CommandNativesTest : public ConnectionNativesTest {
 protected:
  // A Java NDSCommand bound to the connection object, built with a short argument of 1.
  jobject NewCommand(jobject con) {
    jclass cls = FindClass("com/quenby/vum/kyoref/jnr/NDSCommand");
    return env()->NewObject(
        cls, env()->GetMethodID(cls, "<init>", "(Lcom/quenby/vum/kyoref/jnr/NDSConnection;S)V"),
        con, static_cast<jshort>(1));
  }
  // Calls icexecute with options 0; any exception is left pending for TakeException.
  jint Execute(jint con, jobject cmd, jstring text) {
    const jint token = env()->CallIntMethod(
        adaptor_,
        Method("icexecute", "(ILcom/quenby/vum/kyoref/jnr/NDSCommand;Ljava/lang/String;I)I"), con,
        cmd, text, 0);
    env()->ExceptionCheck();
    return token;
  }
};

TEST_F(CommandNativesTest, ExecuteGivesTheRowCountAndTheTextAsUtf8) {
  const jint att = Bind();
  jobject conObj = NewConnection();
  const jint con = Connect(att, conObj);
  ASSERT_NE(con, 0);
  std::string seen;
  nds::testing::Step step;
  step.rows = 7;
  // Captures the exact bytes and length the driver received as the statement text.
  step.action = [&] {
    const auto* stm = static_cast<const SES_STM_DSC*>(Script::Calls().back().block);
    seen.assign(stm->pText, static_cast<std::size_t>(stm->TextLen));
  };
  Script::Push(EdsOp::CmdExecute, step);
  jobject cmd = NewCommand(conObj);
  const jint token = Execute(con, cmd, Utf16(u"insert '\u00e9\U0001F600'"));
  ASSERT_NE(token, 0) << TakeException();
  // é as two bytes and the emoji as four: UTF-8, not modified UTF-8.
  EXPECT_EQ(seen, "insert '\xc3\xa9\xf0\x9f\x98\x80'");
  EXPECT_EQ(Int(cmd, "rowResult"), 7);
  EXPECT_EQ(Int(cmd, "refHdl"), token);
  EXPECT_EQ(NdsDiag(cmd), nullptr);
  // The first icfree zeroes refHdl and ends the token; the second finds it dead.
  Call("icfree", token);
  EXPECT_EQ(TakeException(), "");
  EXPECT_EQ(Int(cmd, "refHdl"), 0);
  Call("icfree", token);
  EXPECT_EQ(TakeException().rfind("java.lang.IllegalArgumentException: JNR - Illogic Invalid Token", 0),
            0u);
  Call("cdisconnect", con);
}

TEST_F(CommandNativesTest, AnEmptyOrNullTextMakesNothing) {
  const jint att = Bind();
  jobject conObj = NewConnection();
  const jint con = Connect(att, conObj);
  // An empty text and a null one each raise the length error and leave the block count unchanged.
  for (jstring text : {JString(""), static_cast<jstring>(nullptr)}) {
    const int64_t blocks = jnr::LiveBridgeBlocks();
    EXPECT_EQ(Execute(con, NewCommand(conObj), text), 0);
    EXPECT_EQ(TakeException(), "java.lang.IllegalArgumentException: JNR - NCMD Invalid Command length");
    EXPECT_EQ(jnr::LiveBridgeBlocks(), blocks);
  }
  Call("cdisconnect", con);
}

// A command the driver refused after handing out its token stays,
// reachable through refHdl, until icfree; the disconnect ends one left.
TEST_F(CommandNativesTest, ARefusedCommandKeepsItsBlockUntilFreed) {
  const jint att = Bind();
  jobject conObj = NewConnection();
  const jint con = Connect(att, conObj);
  // One round frees the refused command with icfree; the other leaves it to cdisconnect, after
  // which icfree finds its token dead.
  for (bool freed : {true, false}) {
    SCOPED_TRACE(freed);
    // 1016 makes the driver refuse the command after handing out its token.
    Script::Push(EdsOp::CmdExecute, Answers(1016));
    jobject cmd = NewCommand(conObj);
    EXPECT_EQ(Execute(con, cmd, JString("selec 1")), 0);
    EXPECT_EQ(TakeException().rfind("com.quenby.vum.kyoref.jnr.NDSException", 0), 0u);
    EXPECT_NE(NdsDiag(cmd), nullptr);
    const jint kept = Int(cmd, "refHdl");
    ASSERT_NE(kept, 0);
    if (freed) {
      Call("icfree", kept);
      EXPECT_EQ(TakeException(), "");
      EXPECT_EQ(NdsDiag(cmd), nullptr);
    } else {
      Call("cdisconnect", con);
      EXPECT_EQ(TakeException(), "");
      Call("icfree", kept);
      EXPECT_EQ(TakeException().rfind("java.lang.IllegalArgumentException: JNR - Illogic Invalid Token", 0),
                0u);
    }
    EXPECT_EQ(Int(cmd, "refHdl"), 0);
  }
}

TEST_F(CommandNativesTest, AFailedFreeKeepsTheCommand) {
  const jint att = Bind();
  jobject conObj = NewConnection();
  const jint con = Connect(att, conObj);
  jobject cmd = NewCommand(conObj);
  const jint token = Execute(con, cmd, JString("delete x"));
  ASSERT_NE(token, 0);
  // 250 is in kFreeStates: IllegalStateException, and the command keeps its token; the next icfree
  // gets the default answer and succeeds.
  Script::Push(EdsOp::CmdFree, Answers(250));
  Call("icfree", token);
  EXPECT_EQ(TakeException(),
            "java.lang.IllegalStateException: NDSException Generated refer to cause field");
  EXPECT_EQ(Int(cmd, "refHdl"), token);
  Call("icfree", token);
  EXPECT_EQ(TakeException(), "");
  Call("cdisconnect", con);
}

// A command works through its connection's handle: a native inside the
// connection refuses the command's natives, and the other way round.
TEST_F(CommandNativesTest, ACommandAndItsConnectionRefuseEachOther) {
  const jint att = Bind();
  jobject conObj = NewConnection();
  const jint con = Connect(att, conObj);
  const jint cmd = Execute(con, NewCommand(conObj), JString("update t"));
  ASSERT_NE(cmd, 0) << TakeException();
  const std::string busy =
      "java.lang.IllegalStateException: JNR - Illogic Block in use by another thread";
  std::vector<std::string> seen;
  nds::testing::Step committing;
  // Inside the connection's commit, the command's icfree is refused as busy; inside the command's
  // free, the connection's abort is refused too.
  committing.action = [&] {
    Call("icfree", cmd);
    seen.push_back(TakeException());
  };
  Script::Push(EdsOp::TxnCommit, committing);
  Call("ctxncommit", con);
  nds::testing::Step freeing;
  freeing.action = [&] {
    Call("ctxnabort", con);
    seen.push_back(TakeException());
  };
  Script::Push(EdsOp::CmdFree, freeing);
  Call("icfree", cmd);
  EXPECT_EQ(TakeException(), "");
  EXPECT_EQ(seen, (std::vector<std::string>{busy, busy}));
  Call("cdisconnect", con);
}

// The database's diagnostics, of the connection or of one command.
TEST_F(CommandNativesTest, DiagnosticsOfTheConnectionAndOfACommand) {
  const jint att = Bind();
  jobject conObj = NewConnection();
  const jint con = Connect(att, conObj);
  // cgetedsdiag takes the connection token, a resource token and a kind, and answers an
  // EDSDiagnostic array or null.
  const char* sig = "(III)[Lcom/quenby/vum/kyoref/jnr/EDSDiagnostic;";
  const auto read = [&](jint res, jint kind) {
    auto array = static_cast<jobjectArray>(
        env()->CallObjectMethod(adaptor_, Method("cgetedsdiag", sig), con, res, kind));
    env()->ExceptionCheck();
    return array;
  };
  const auto ntvErrs = [&](jobjectArray array) {
    std::vector<int> errs;
    for (jsize i = 0; array != nullptr && i < env()->GetArrayLength(array); ++i) {
      errs.push_back(Int(env()->GetObjectArrayElement(array, i), "ntvErr"));
    }
    return errs;
  };
  // With no diagnostic held, the answer is null with no exception.
  EXPECT_EQ(read(0, 9), nullptr) << "none held";
  EXPECT_EQ(TakeException(), "");

  nds::testing::Step failing = Answers(1017);
  // Three driver diagnostics come back in order, and reading them all clears the connection's
  // ndsDiag.
  failing.diags = {{101, "first"}, {102, "second"}, {103, "third"}};
  Script::Push(EdsOp::TxnCommit, failing);
  Call("ctxncommit", con);
  EXPECT_NE(TakeException(), "");
  ASSERT_NE(NdsDiag(conObj), nullptr);
  jobjectArray all = read(0, 9);
  ASSERT_NE(all, nullptr) << TakeException();
  EXPECT_EQ(ntvErrs(all), (std::vector<int>{101, 102, 103}));
  jobject second = env()->GetObjectArrayElement(all, 1);
  EXPECT_EQ(Text(static_cast<jstring>(env()->GetObjectField(
                second, env()->GetFieldID(env()->GetObjectClass(second), "msgText",
                                          "Ljava/lang/String;")))),
            "second");
  EXPECT_EQ(NdsDiag(conObj), nullptr) << "cleared by a full walk";

  nds::testing::Step refused = Answers(1016);
  refused.diags = {{42, "syntax error"}};
  Script::Push(EdsOp::CmdExecute, refused);
  jobject cmdObj = NewCommand(conObj);
  EXPECT_EQ(Execute(con, cmdObj, JString("selec 1")), 0);
  EXPECT_NE(TakeException(), "");
  const jint cmd = Int(cmdObj, "refHdl");
  ASSERT_NE(cmd, 0);
  // Kind 1 with the command's token answers that command's one diagnostic; kind 7 is an unknown
  // resource, and kind 3 reads the token as a query's, which it is not.
  EXPECT_EQ(ntvErrs(read(cmd, 1)), (std::vector<int>{42}));
  EXPECT_EQ(TakeException(), "");
  EXPECT_EQ(read(cmd, 7), nullptr);
  EXPECT_EQ(TakeException(), "java.lang.IllegalArgumentException: JNR - EDRD Opts Unknown Resource");
  EXPECT_EQ(read(cmd, 3), nullptr);
  EXPECT_EQ(TakeException().rfind("java.lang.IllegalArgumentException: JMR - Illogic Invalid Token NQRY", 0),
            0u);
  Call("icfree", cmd);
  Call("cdisconnect", con);
  // Once disconnected, the connection token itself is refused.
  EXPECT_EQ(read(0, 9), nullptr);
  EXPECT_EQ(TakeException().rfind("java.lang.IllegalArgumentException: JMR - Illogic Invalid Token NCON", 0),
            0u);
}

}  // namespace
