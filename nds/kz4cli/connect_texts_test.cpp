// The texts of a connect leave no copy behind: the decoded and converted
// buffers are wiped when the texts go, and the session's conversion
// request keeps none of the bytes it converted.
#include <gtest/gtest.h>
#include <string.h>

#include <new>
#include <string>

#include "nds/kz4cli/connect_texts.h"
#include "nds/kz4cli/testing/kz4_fixture.h"

namespace nds::kz4cli::testing {
namespace {

class Kz4ConnectTexts : public Kz4Test {};

// True when `memory` holds `text` as its bytes, or as UTF-16 in host
// order (the conversion's pivot).
bool Holds(const void* memory, std::size_t size, const std::string& text) {
  std::u16string wide(text.begin(), text.end());
  return memmem(memory, size, text.data(), text.size()) != nullptr ||
         memmem(memory, size, wide.data(), wide.size() * sizeof(char16_t)) != nullptr;
}

TEST_F(Kz4ConnectTexts, NoCopyOutlivesTheTexts) {
  const std::string password = "Pw-0123456789-xyz";
  // The same bytes in UTF-8 and Shift_JIS: plain ASCII.
  scratch_.WriteDirectory(DirectoryWith("09.07.0003", 943) + "user bob " + password +
                              " srv1 db1 internal\n",
                          KZS_DIRECTORY_VARIABLE);
  NDS_ATT_HDL* hdl = Attach();
  for (const uint32_t flags : {uint32_t{NDS_SES_PLAINTEXT}, uint32_t{0}}) {
    SCOPED_TRACE(flags);
    // Base64 of "srv1", "bob" and the password.
    const bool plain = flags != 0;
    NDS_CONN_HDL* con = Connect(hdl, "Shift_JIS", plain ? "srv1" : "c3J2MQ==",
                                plain ? "bob" : "Ym9i",
                                plain ? password : "UHctMDEyMzQ1Njc4OS14eXo=", flags);
    ASSERT_EQ(rc_, NDS_RET_OK) << fb_.NdsTxt;
    EXPECT_FALSE(Holds(&con->pSes->Icpc, sizeof con->pSes->Icpc, password));

    alignas(ConnectTexts) unsigned char storage[sizeof(ConnectTexts)];
    auto* texts = new (storage) ConnectTexts();
    ASSERT_EQ(texts->Take(con->pSes), nullptr);
    NDS_FEEDBACK fb = PrivateFeedback();
    ASSERT_EQ(texts->Convert(con->pSes, &fb), NDS_RET_OK);
    const ClientText sent = texts->password();
    EXPECT_EQ(std::string(reinterpret_cast<char*>(sent.bytes), sent.length), password);
    EXPECT_FALSE(Holds(&con->pSes->Icpc, sizeof con->pSes->Icpc, password));
    texts->~ConnectTexts();
    EXPECT_FALSE(Holds(storage, sizeof storage, password));
    Disconnect(con);
  }
}

}  // namespace
}  // namespace nds::kz4cli::testing
