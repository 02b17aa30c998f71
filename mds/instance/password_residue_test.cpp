// An encrypted store's password, and its Base64 form, stay out of every
// file of the store and out of the process's memory once the instance has
// ended: whatever the store or the library copied is wiped before it goes.
//
// Each case runs in a child of its own, with a password it makes itself,
// so nothing of another test's password is in its memory; the test holds
// the password only masked (mds/testing/memory_scan.h).
#include <gtest/gtest.h>
#include <sys/random.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "mds/instance/instance_testing.h"
#include "mds/instance/mds_initialize.h"
#include "mds/testing/child_process.h"
#include "mds/testing/memory_scan.h"
#include "mds/testing/scratch_instance.h"
#include "spi/feedback_testing.h"
#include "spi/return_codes.h"
#include "spi/text_codecs.h"

// Berkeley DB's own hash, with which it derives its keys from a password.
extern "C" {
struct LibrarySha1 {
  uint32_t state[5];
  uint32_t count[2];
  unsigned char buffer[64];
};
void __db_SHA1Init(LibrarySha1* context);
void __db_SHA1Update(LibrarySha1* context, unsigned char* data, std::size_t length);
void __db_SHA1Final(unsigned char* digest, LibrarySha1* context);
}

namespace mds::instance {
namespace {

using mds::testing::ChildHold;
using mds::testing::CoreWouldHold;
using mds::testing::FilesHolding;
using mds::testing::Masked;
using mds::testing::MemoryHolds;
using mds::testing::RunInChild;
using mds::testing::ScratchLocation;
using spi::testing::NewFeedback;

// A fresh password, kept masked, and a URI that names it, which the caller
// wipes once the instance has started.
struct Secret {
  std::vector<uint8_t> password;  // masked
  std::vector<uint8_t> base64;    // masked
  // The keys the library derives from the password, as its handle keeps
  // them: the checksum key, and the first round key of the cipher's
  // schedule (the key's 32-bit words in the machine's order).
  std::vector<uint8_t> checksumKey;  // masked
  std::vector<uint8_t> cipherKey;    // masked
};

// The hash of the password (its terminating NUL counted, as the library
// counts it), `magic`, and the password again: how the library derives
// each of its keys.
void DeriveKey(const uint8_t* password, std::size_t length, const char* magic,
               unsigned char (&digest)[20]) {
  LibrarySha1 context;
  std::vector<unsigned char> text(password, password + length);
  text.push_back(0);
  __db_SHA1Init(&context);
  __db_SHA1Update(&context, text.data(), text.size());
  __db_SHA1Update(&context, reinterpret_cast<unsigned char*>(const_cast<char*>(magic)),
                  std::strlen(magic));
  __db_SHA1Update(&context, text.data(), text.size());
  __db_SHA1Final(digest, &context);
  explicit_bzero(text.data(), text.size());
  explicit_bzero(&context, sizeof context);
}

// `create` receives the URI that makes the store, `open` (when given) one
// that opens it again.
Secret MakeUris(const char* mode, const std::string& location, char* create, char* open,
                std::size_t capacity) {
  constexpr char kAlphabet[] = "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789";
  uint8_t plain[20];
  if (getrandom(plain, sizeof plain, 0) != sizeof plain) std::memset(plain, 7, sizeof plain);
  for (uint8_t& b : plain) b = static_cast<uint8_t>(kAlphabet[b % (sizeof kAlphabet - 1)]);
  char text[64] = {};
  const int32_t n = Spi_B64EncodeText(plain, sizeof plain, text, sizeof text - 1, 0);
  Secret secret{Masked(plain), Masked({reinterpret_cast<const uint8_t*>(text),
                                       static_cast<std::size_t>(n > 0 ? n : 0)}),
                {}, {}};
  unsigned char digest[20];
  DeriveKey(plain, sizeof plain, "mac derivation key magic value", digest);
  secret.checksumKey = Masked(digest);
  DeriveKey(plain, sizeof plain, "encryption and decryption key value magic", digest);
  for (std::size_t word = 0; word < 16; word += 4) std::reverse(digest + word, digest + word + 4);
  secret.cipherKey = Masked({digest, 16});
  explicit_bzero(digest, sizeof digest);
  std::snprintf(create, capacity, "mdscre=%s;loc=%s;enc=true;epw=%s;opt=dsk;", mode,
                location.c_str(), text);
  if (open != nullptr) {
    std::snprintf(open, capacity, "mdsacc=%s;loc=%s;enc=true;epw=%s;", mode, location.c_str(),
                  text);
  }
  explicit_bzero(plain, sizeof plain);
  explicit_bzero(text, sizeof text);
  return secret;
}

int32_t StartWith(char* uri, MDS_CTL_HDL** hdl, MDS_FEEDBACK* fb) {
  const int32_t rc = MDS_Initialize(hdl, static_cast<int16_t>(std::strlen(uri)), uri, fb, 0);
  explicit_bzero(uri, std::strlen(uri));
  return rc;
}

// The child's answers.
enum : int { kClean = 0, kNoStart = 1, kInFile = 2, kInMemory = 3, kBase64InMemory = 4, kEnd = 5 };

// A private store, made, ended, opened and ended again: afterwards no
// byte of its password is left in memory. Berkeley DB keeps a private
// environment's regions, the password with them, in heap blocks, and the
// store decodes it into a buffer of its own: both are wiped.
TEST(PasswordResidue, APrivateStoreLeavesNoPasswordInMemoryAfterItsEnd) {
  ScratchLocation location;
  EXPECT_EQ(RunInChild([&] {
              char uri[400];
              char again[400];
              Secret secret = MakeUris("prv", location.path(), uri, again, sizeof uri);
              MDS_FEEDBACK fb = NewFeedback();
              for (char* text : {uri, again}) {
                MDS_CTL_HDL* hdl = nullptr;
                if (StartWith(text, &hdl, &fb) != MDS_RET_OK) return int{kNoStart};
                if (testing::Terminate(hdl, &fb) != MDS_RET_OK) return int{kEnd};
              }
              if (MemoryHolds(secret.password)) return int{kInMemory};
              if (MemoryHolds(secret.base64)) return int{kBase64InMemory};
              return int{kClean};
            }),
            kClean);
}

// A shared store keeps its password in the regions every joiner checks
// against: no file of the location ever holds it, while the store is open
// and after its end.
TEST(PasswordResidue, NoFileOfASharedStoreHoldsItsPassword) {
  ScratchLocation location;
  EXPECT_EQ(RunInChild([&] {
              char uri[400];
              Secret secret = MakeUris("shr", location.path(), uri, nullptr, sizeof uri);
              MDS_FEEDBACK fb = NewFeedback();
              MDS_CTL_HDL* hdl = nullptr;
              if (StartWith(uri, &hdl, &fb) != MDS_RET_OK) return int{kNoStart};
              const bool whileOpen = !FilesHolding(location.path(), secret.password).empty() ||
                                     !FilesHolding(location.path(), secret.base64).empty();
              if (testing::Terminate(hdl, &fb) != MDS_RET_OK) return int{kEnd};
              const bool afterEnd = !FilesHolding(location.path(), secret.password).empty() ||
                                    !FilesHolding(location.path(), secret.base64).empty();
              return whileOpen || afterEnd ? int{kInFile} : int{kClean};
            }),
            kClean);
}

// A process that holds an encrypted store open: no core dump of it holds
// the password, nor the keys the library derived from it. A shared store's
// regions are left out of core dumps; a private one's are the process's
// heap, where the library keeps a copy of the password for handles that
// would join them; the keys lie in the library's heap blocks of its
// handle, whichever the store.
TEST(PasswordResidue, NoCoreOfAProcessHoldingAnEncryptedStoreHoldsItsPassword) {
  for (const char* mode : {"prv", "shr"}) {
    SCOPED_TRACE(mode);
    ScratchLocation location;
    const std::string store = location.path() + "store/";
    const std::string secretFile = location.path() + "secret";
    std::filesystem::create_directories(store);
    // The child draws the password, opens the store and leaves the
    // password masked in a file for the test.
    MDS_CTL_HDL* hdl = nullptr;
    MDS_FEEDBACK fb = NewFeedback();
    ChildHold holder(
        [&] {
          char uri[400];
          const Secret secret = MakeUris(mode, store, uri, nullptr, sizeof uri);
          std::ofstream file(secretFile, std::ios::binary);
          for (const std::vector<uint8_t>* masked :
               {&secret.password, &secret.checksumKey, &secret.cipherKey}) {
            file.write(reinterpret_cast<const char*>(masked->data()),
                       static_cast<std::streamsize>(masked->size()));
          }
          return StartWith(uri, &hdl, &fb) == MDS_RET_OK ? int{kClean} : int{kNoStart};
        },
        [&] { return testing::Terminate(hdl, &fb) == MDS_RET_OK ? int{kClean} : int{kEnd}; });
    ASSERT_EQ(holder.started(), kClean);
    std::ifstream in(secretFile, std::ios::binary);
    const std::vector<uint8_t> masked{std::istreambuf_iterator<char>(in), {}};
    ASSERT_EQ(masked.size(), 20u + 20u + 16u);
    const auto part = [&](std::size_t from, std::size_t length) {
      return std::vector<uint8_t>(masked.begin() + static_cast<std::ptrdiff_t>(from),
                                  masked.begin() + static_cast<std::ptrdiff_t>(from + length));
    };
    EXPECT_FALSE(CoreWouldHold(holder.pid(), part(0, 20))) << "the password";
    EXPECT_FALSE(CoreWouldHold(holder.pid(), part(20, 20))) << "the checksum key";
    EXPECT_FALSE(CoreWouldHold(holder.pid(), part(40, 16))) << "the cipher key";
    EXPECT_EQ(holder.Release(), kClean);
  }
}

}  // namespace
}  // namespace mds::instance
