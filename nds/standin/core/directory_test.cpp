// A connect resolves its login and its database through the client
// directory; each way it can fail gets the client's own code, and a bad
// line names its number, never its text.
#include "nds/standin/core/directory.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <string>

#include "nds/standin/core/testing/core_test_base.h"

namespace nds::standin::testing {
namespace {

struct LoginCase {
  const char* name;
  const char* target;
  const char* user;
  const char* password;  // null: the standard password of alice
  bool external;
  bool os_user_external;  // the directory's setting for the OS user
  const char* directory_tail;  // appended to the standard directory
  int32_t native;              // 0: the login succeeds
};

const LoginCase kLoginCases[] = {
    {"DefaultDatabase", "", "alice", nullptr, false, true, "", 0},
    {"NamedDatabase", "db2@srv1", "alice", nullptr, false, true, "", 0},
    {"ServerAlone", "srv2", "alice", nullptr, false, true, "", 0},
    {"UnknownServer", "db1@nowhere", "alice", nullptr, false, true, "", kCannotResolve},
    {"UnknownDatabase", "db9@srv1", "alice", nullptr, false, true, "", kCannotResolve},
    {"DatabaseOfAnotherServer", "db3@srv1", "alice", nullptr, false, true, "", kCannotResolve},
    {"BadLine", "", "alice", nullptr, false, true, "databse srv1 db4 db4.sqlite none\n",
     kCannotResolve},
    {"BadLogMode", "", "alice", nullptr, false, true, "database srv1 db4 db4.sqlite daily\n",
     kCannotResolve},
    {"WrongPassword", "", "alice", "Wonder-Land-8", false, true, "", kLoginFailed},
    {"PasswordPrefix", "", "alice", "Wonder", false, true, "", kLoginFailed},
    {"UnknownUser", "", "bob", "x", false, true, "", kLoginFailed},
    {"ExternalAllowed", "", "", "", true, true, "", 0},
    {"ExternalRefused", "", "", "", true, false, "", kLoginFailed},
};

class DirectoryLogin : public CoreTest, public ::testing::WithParamInterface<LoginCase> {};

TEST_P(DirectoryLogin, AnswersWithTheClientsCode) {
  const LoginCase& c = GetParam();
  scratch_.WriteDirectory(StandinScratch::StandardDirectory(c.os_user_external) + c.directory_tail,
                          kTestDirectoryVariable);
  const std::string password = c.password != nullptr ? c.password : std::string(kAlicePassword);
  auto connection = Open({c.target, c.user, password, c.external});
  if (c.native == 0) {
    EXPECT_NE(outcome_, Outcome::kFailure) << FirstNative();
    EXPECT_TRUE(connection->is_open());
  } else {
    EXPECT_EQ(outcome_, Outcome::kFailure);
    EXPECT_EQ(FirstNative(), c.native);
    EXPECT_FALSE(connection->is_open());
    ASSERT_FALSE(records_.records().empty());
    // A failed login names the user only; nothing shows the password.
    for (const DiagRecord& r : records_.records()) {
      if (!password.empty()) {
        EXPECT_EQ(r.message.find(password), std::string::npos) << r.message;
      }
      EXPECT_EQ(r.message.find(kAlicePassword), std::string::npos) << r.message;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, DirectoryLogin, ::testing::ValuesIn(kLoginCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CoreTest, ABadLineIsNamedByItsNumberNeverByItsText) {
  scratch_.WriteDirectory("server srv1\nuser alice Wonder-Land-9 srv1\n", kTestDirectoryVariable);
  auto connection = OpenAlice();
  ASSERT_EQ(outcome_, Outcome::kFailure);
  EXPECT_EQ(FirstNative(), kCannotResolve);
  const std::string& message = records_.records().front().message;
  EXPECT_NE(message.find("directory line 2"), std::string::npos) << message;
  EXPECT_EQ(message.find("Wonder"), std::string::npos) << message;
}

TEST_F(CoreTest, NoDirectoryFileIsCannotResolve) {
  unsetenv(kTestDirectoryVariable);
  OpenAlice();
  EXPECT_EQ(FirstNative(), kCannotResolve);
}

// A directory variable naming a FIFO is refused at once: the read never
// waits for a writer. Should it wait, the test opens the FIFO for writing
// itself, which ends the wait, and fails.
TEST_F(CoreTest, ADirectoryThatIsAFifoIsRefusedWithoutWaiting) {
  const std::string fifo = scratch_.PathOf("directory.fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  setenv(kTestDirectoryVariable, fifo.c_str(), 1);
  std::future<DirectoryRead> read = std::async(std::launch::async, [] {
    return ReadDirectory(kTestDirectoryVariable);
  });
  const bool prompt = read.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  if (!prompt) {
    const int writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (writer >= 0) close(writer);
  }
  const DirectoryRead answer = read.get();
  EXPECT_TRUE(prompt);
  EXPECT_FALSE(answer.directory.has_value());
  EXPECT_NE(answer.problem.find("not a regular file"), std::string::npos) << answer.problem;
}

TEST(DirectoryParse, ReadsEveryEntryAndSetting) {
  const DirectoryRead read = ParseDirectory(
      "server s\n  # a comment\n\ndatabase s d /abs/d.sqlite ansi\ndatabase s e rel.sqlite none\n"
      "user u pw s d external\nuser a pa s d internal administrator\n"
      "setting version 09.07.0003 beta\nsetting time_zone Europe/Paris\n"
      "setting client_codepage 943\n",
      "/folder");
  ASSERT_TRUE(read.directory) << read.bad_line << ": " << read.problem;
  const Directory& d = *read.directory;
  ASSERT_EQ(d.databases.size(), 2u);
  EXPECT_EQ(d.databases[0].file, "/abs/d.sqlite");
  EXPECT_EQ(d.databases[0].log_mode, LogMode::kAnsi);
  EXPECT_EQ(d.databases[1].file, "/folder/rel.sqlite");
  EXPECT_EQ(d.databases[1].log_mode, LogMode::kNone);
  ASSERT_NE(d.FindUser("u"), nullptr);
  EXPECT_EQ(d.FindUser("u")->password.view(), "pw");
  EXPECT_TRUE(d.FindUser("u")->external_allowed);
  EXPECT_FALSE(d.FindUser("u")->administrator);
  ASSERT_NE(d.FindUser("a"), nullptr);
  EXPECT_TRUE(d.FindUser("a")->administrator);
  // Found in any case by a client that folds names, as written in quotes.
  EXPECT_EQ(d.FindUserFolded("A"), d.FindUser("a"));
  EXPECT_EQ(d.FindUserFolded("\"a\""), d.FindUser("a"));
  EXPECT_EQ(d.FindUserFolded("\"A\""), nullptr);
  EXPECT_EQ(d.FindUser("A"), nullptr);
  EXPECT_EQ(d.settings.version, "09.07.0003 beta");
  EXPECT_EQ(d.settings.time_zone, "Europe/Paris");
  EXPECT_EQ(d.settings.client_codepage, 943);
  EXPECT_EQ(d.settings.database_codepage, 1208);
}

TEST(DirectoryParse, NamesTheFirstBadLine) {
  const struct {
    const char* text;
    int32_t line;
  } cases[] = {
      {"server s\nserver s\n", 2},
      {"database s d f logged\n", 1},
      {"server s\ndatabase s d f logged extra\n", 2},
      {"server s\ndatabase s d f logged\nuser u p s nodb internal\n", 3},
      {"server s\ndatabase s d f logged\nuser u p s d maybe\n", 3},
      {"server s\ndatabase s d f logged\nuser u p s d internal admin\n", 3},
      {"setting client_codepage -5\n", 1},
      {"setting colour blue\n", 1},
      {"server\n", 1},
  };
  for (const auto& c : cases) {
    const DirectoryRead read = ParseDirectory(c.text, "/f");
    EXPECT_FALSE(read.directory) << c.text;
    EXPECT_EQ(read.bad_line, c.line) << c.text;
    EXPECT_FALSE(read.problem.empty());
  }
}

}  // namespace
}  // namespace nds::standin::testing
