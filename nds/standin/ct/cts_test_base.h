// Test fixture of the Open Client stand-in: the standard scratch layout
// (standin_fixture.h) with a version setting, a context with both message
// callbacks recording what they receive, and helpers that connect, run a
// language command and walk its results.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "nds/standin/core/testing/standin_fixture.h"
#include "nds/standin/ct/cts.h"

namespace nds::standin::ct::testing {

struct Message {
  bool client;
  CS_INT number;
  CS_INT severity;
  std::string text;
  std::string os_text;
  std::string server;
  CS_INT line;
  std::thread::id thread;
  CS_CONNECTION* connection;
};

// What the callbacks received, in order; a client callback answers
// `client_answer`.
inline std::vector<Message> received;
inline CS_RETCODE client_answer = CS_SUCCEED;

inline CS_RETCODE RecordClient(CS_CONTEXT*, CS_CONNECTION* connection, CS_CLIENTMSG* m) {
  received.push_back({true, m->msgnumber, m->severity, std::string(m->msgstring, m->msgstringlen),
                      std::string(m->osstring, m->osstringlen), "", 0,
                      std::this_thread::get_id(), connection});
  return client_answer;
}
inline CS_RETCODE RecordServer(CS_CONTEXT*, CS_CONNECTION* connection, CS_SERVERMSG* m) {
  received.push_back({false, m->msgnumber, m->severity, std::string(m->text, m->textlen), "",
                      std::string(m->svrname, m->svrnlen), m->line, std::this_thread::get_id(),
                      connection});
  return CS_SUCCEED;
}

// One answer of ct_results: its return code, result type and, after
// CS_CMD_SUCCEED and CS_CMD_DONE, the row count.
struct Answer {
  CS_RETCODE rc;
  CS_INT type;
  CS_INT rows;
  bool operator==(const Answer&) const = default;
};
inline std::ostream& operator<<(std::ostream& os, const Answer& a) {
  return os << "{" << a.rc << "," << a.type << "," << a.rows << "}";
}

class CtsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    received.clear();
    client_answer = CS_SUCCEED;
    scratch_.MakeStandardDatabases();
    scratch_.WriteDirectory(nds::standin::testing::StandinScratch::StandardDirectory() +
                                "setting version Stand-in Open Client 15.0\n",
                            CTS_DIRECTORY_VARIABLE);
    ASSERT_EQ(cts_cs_ctx_alloc(CS_VERSION_150, &context_), CS_SUCCEED);
    ASSERT_EQ(cts_ct_init(context_, CS_VERSION_150), CS_SUCCEED);
    ASSERT_EQ(cts_ct_callback(context_, nullptr, CS_SET, CS_CLIENTMSG_CB,
                              reinterpret_cast<CS_VOID*>(&RecordClient)),
              CS_SUCCEED);
    ASSERT_EQ(cts_ct_callback(context_, nullptr, CS_SET, CS_SERVERMSG_CB,
                              reinterpret_cast<CS_VOID*>(&RecordServer)),
              CS_SUCCEED);
  }
  void TearDown() override {
    if (context_ != nullptr) {
      EXPECT_EQ(cts_ct_exit(context_, CS_FORCE_EXIT), CS_SUCCEED);
      EXPECT_EQ(cts_cs_ctx_drop(context_), CS_SUCCEED);
    }
  }

  // A connection logged in as alice (or `password`) to `server`; null when
  // the connect fails.
  CS_CONNECTION* Connect(const std::string& server = "srv1",
                         const std::string& password = std::string(
                             nds::standin::testing::kAlicePassword)) {
    CS_CONNECTION* connection = nullptr;
    if (cts_ct_con_alloc(context_, &connection) != CS_SUCCEED) return nullptr;
    char user[] = "alice";
    std::string secret = password;
    cts_ct_con_props(connection, CS_SET, CS_USERNAME, user, CS_NULLTERM, nullptr);
    cts_ct_con_props(connection, CS_SET, CS_PASSWORD, secret.data(),
                     static_cast<CS_INT>(secret.size()), nullptr);
    std::string name = server;
    if (cts_ct_connect(connection, name.data(), CS_NULLTERM) != CS_SUCCEED) {
      cts_ct_con_drop(connection);
      return nullptr;
    }
    return connection;
  }

  static CS_COMMAND* Command(CS_CONNECTION* connection) {
    CS_COMMAND* command = nullptr;
    EXPECT_EQ(cts_ct_cmd_alloc(connection, &command), CS_SUCCEED);
    return command;
  }

  // Initiates and sends `text`.
  static CS_RETCODE Send(CS_COMMAND* command, const std::string& text) {
    std::string copy = text;
    const CS_RETCODE rc = cts_ct_command(command, CS_LANG_CMD, copy.data(), CS_NULLTERM, CS_UNUSED);
    return rc == CS_SUCCEED ? cts_ct_send(command) : rc;
  }
  static Answer Next(CS_COMMAND* command) {
    Answer a{0, 0, 0};
    a.rc = cts_ct_results(command, &a.type);
    if (a.rc != CS_SUCCEED) a.type = 0;
    if (a.rc == CS_SUCCEED && (a.type == CS_CMD_SUCCEED || a.type == CS_CMD_DONE)) {
      cts_ct_res_info(command, CS_ROW_COUNT, &a.rows, sizeof a.rows, nullptr);
    }
    return a;
  }
  // Every answer of ct_results up to CS_END_RESULTS or a failure.
  static std::vector<Answer> Drain(CS_COMMAND* command) {
    std::vector<Answer> answers;
    for (int i = 0; i < 50; ++i) {
      answers.push_back(Next(command));
      if (answers.back().rc != CS_SUCCEED) break;
    }
    return answers;
  }
  static std::vector<Answer> Run(CS_COMMAND* command, const std::string& text) {
    if (Send(command, text) != CS_SUCCEED) return {{CS_FAIL, 0, 0}};
    return Drain(command);
  }

  static std::vector<CS_INT> Numbers() {
    std::vector<CS_INT> out;
    for (const Message& m : received) out.push_back(m.client ? CS_NUMBER(m.number) : m.number);
    return out;
  }
  static bool AnyClientMessage() {
    for (const Message& m : received) {
      if (m.client) return true;
    }
    return false;
  }

  std::string Read(const std::string& file, const std::string& sql) const {
    return scratch_.ReadOne(file, sql);
  }

  nds::standin::testing::StandinScratch scratch_;
  CS_CONTEXT* context_ = nullptr;
};

}  // namespace nds::standin::ct::testing
