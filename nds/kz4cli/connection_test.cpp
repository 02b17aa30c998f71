// The connection operations on the stand-in client, and their failures
// through the import-table seam.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "nds/cli/cli_ops.h"
#include "nds/kz4cli/testing/client_seam.h"
#include "nds/kz4cli/testing/kz4_fixture.h"

namespace nds::kz4cli::testing {
namespace {

class Kz4Connection : public Kz4Test {};

TEST_F(Kz4Connection, ConnectsWithItsBlockFilled) {
  ClientSeam seam;
  NDS_ATT_HDL* hdl = Attach();
  ASSERT_NE(hdl, nullptr);
  NDS_CONN_HDL* con = Connect(hdl);
  ASSERT_EQ(rc_, NDS_RET_OK) << fb_.NdsTxt << " " << fb_.IntTxt;
  EDL_CON_DSC* block = Block(con);
  EXPECT_EQ(block->FMTID, 0x21110034u);
  EXPECT_EQ(block->fetchBufferSize, 262144);
  EXPECT_NE(block->connection, nullptr);
  EXPECT_NE(block->utilityStatement, nullptr);
  EXPECT_NE(block->lobStatement, nullptr);
  ASSERT_NE(block->environment, nullptr);
  EXPECT_EQ(block->environment->useCount, 1);
  EXPECT_NE(con->pSes->Flags & NDS_SES_CONNECTED, 0u);
  EXPECT_EQ(Disconnect(con), NDS_RET_OK);
  EXPECT_EQ(seam.Live(SQL_HANDLE_DBC), 0);
  EXPECT_EQ(seam.Live(SQL_HANDLE_STMT), 0);
}

}  // namespace
}  // namespace nds::kz4cli::testing
