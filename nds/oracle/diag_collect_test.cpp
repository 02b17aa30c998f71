// EdsOra_DiagCollect on a connected session: the records it reads, the
// handle it reads them from, the names it gives, and what a descriptor
// adds (its error handle, row count and statement text).
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "nds/oracle/diag_collect.h"
#include "nds/oracle/ora_func_names.h"
#include "nds/oracle/testing/oci_seam.h"
#include "nds/oracle/testing/oracle_fixture.h"

namespace nds::oracle::testing {
namespace {

std::string Text(const char* text, int length) {
  return text != nullptr ? std::string(text, static_cast<std::size_t>(length)) : "<none>";
}

class OracleDiagnostics : public OracleTest {
 protected:
  void SetUp() override {
    OracleTest::SetUp();
    con_ = Connect();
    ASSERT_EQ(rc_, NDS_RET_OK) << fb_.NdsTxt;
    ses_ = con_->pSes;
    fb_ = PrivateFeedback();
  }
  void TearDown() override {
    if (con_ != nullptr) Disconnect(con_);
    OracleTest::TearDown();
  }
  int32_t Collect(sword code, int16_t function, void* dsc = nullptr, uint32_t flags = 0) {
    Block(con_)->lastCode = code;
    return EdsOra_DiagCollect(ses_, dsc, function, &fb_, flags);
  }

  NDS_CONN_HDL* con_ = nullptr;
  NDS_SES_DSC* ses_ = nullptr;
};

TEST_F(OracleDiagnostics, EveryRecordIsChainedAndTheFirstGivesTheNativeCode) {
  OciSeam seam;
  seam.ScriptRecords({{942, "ORA-00942: table or view does not exist"},
                      {1403, "ORA-01403: no data found"},
                      {1, "ORA-00001: unique constraint violated"}});
  EXPECT_EQ(Collect(OCI_ERROR, kFuncStmtExecute), 0);
  EXPECT_EQ(fb_.ICode, 942);
  const auto diags = SessionDiags(ses_);
  ASSERT_EQ(diags.size(), 3u);
  constexpr sb4 kNatives[] = {942, 1403, 1};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(diags[i]->NtvErr, kNatives[i]);
    EXPECT_NE(diags[i]->Validity & EDS_DIAG_NTVERR, 0u);
    EXPECT_EQ(diags[i]->Validity & EDS_DIAG_ROWNUM, 0u);
    EXPECT_EQ(Text(diags[i]->pSupText, diags[i]->SupLen), "OCI_ERROR");
    EXPECT_EQ(Text(diags[i]->pApiName, diags[i]->ApiLen), "OCIStmtExecute");
    // No data found is not an error.
    EXPECT_EQ(diags[i]->Options & 0x1, kNatives[i] == 1403 ? 0 : 1) << kNatives[i];
  }
  EXPECT_EQ(Text(diags[0]->pMsgText, diags[0]->MsgLen), "ORA-00942: table or view does not exist");
  EXPECT_EQ(seam.calls(OciCall::kErrorGet), 4);
}

TEST_F(OracleDiagnostics, OtherReturnCodesGiveOneRecordOfTheirOwn) {
  struct Case {
    sword code;
    const char* name;
    int errorOption;
  };
  constexpr Case kCases[] = {{OCI_INVALID_HANDLE, "OCI_INVALID_HANDLE", 1},
                             {OCI_NO_DATA, "OCI_NO_DATA", 0},
                             {OCI_NEED_DATA, "OCI_NEED_DATA", 0},
                             {OCI_STILL_EXECUTING, "OCI_STILL_EXECUTING", 1},
                             {OCI_CONTINUE, "OCI_CONTINUE", 1},
                             {OCI_SUCCESS, "OCI_SUCCESS", 0},
                             {77, "Unknown RC value", 0}};
  for (const Case& c : kCases) {
    OciSeam seam;
    seam.ScriptRecords({{942, "ORA-00942: never read"}});
    const std::size_t before = SessionDiags(ses_).size();
    Collect(c.code, kFuncServerAttach);
    const auto diags = SessionDiags(ses_);
    ASSERT_EQ(diags.size(), before + 1) << c.name;
    EXPECT_EQ(diags.back()->NtvErr, c.code);
    EXPECT_EQ(Text(diags.back()->pSupText, diags.back()->SupLen), c.name);
    EXPECT_EQ(Text(diags.back()->pApiName, diags.back()->ApiLen), "OCIServerAttach");
    EXPECT_EQ(diags.back()->Options & 0x1, c.errorOption) << c.name;
    EXPECT_EQ(seam.calls(OciCall::kErrorGet), 0) << c.name;
  }
}

TEST_F(OracleDiagnostics, HandleCallsAreReadFromTheEnvironment) {
  struct Case {
    int16_t function;
    ub4 type;
  };
  constexpr Case kCases[] = {{1, OCI_HTYPE_ERROR}, {2, OCI_HTYPE_ENV},  {4, OCI_HTYPE_ENV},
                             {6, OCI_HTYPE_ENV},   {7, OCI_HTYPE_ERROR}, {0, OCI_HTYPE_ERROR}};
  for (const Case& c : kCases) {
    OciSeam seam;
    seam.ScriptRecords({{21560, "ORA-21560: argument"}});
    Collect(OCI_ERROR, c.function);
    EXPECT_EQ(seam.lastErrorGetType(), c.type) << c.function;
    void* const expected = c.type == OCI_HTYPE_ENV
                               ? static_cast<void*>(Block(con_)->environment->environment)
                               : static_cast<void*>(Block(con_)->error);
    EXPECT_EQ(seam.lastErrorGetHandle(), expected) << c.function;
  }
  // Through the client itself: a refused allocation's record is found.
  void* handle = nullptr;
  ASSERT_EQ(ocs_OCIHandleAlloc(Block(con_)->environment->environment, &handle, 77, 0, nullptr),
            OCI_ERROR);
  const std::size_t before = SessionDiags(ses_).size();
  Collect(OCI_ERROR, kFuncHandleAlloc);
  const auto diags = SessionDiags(ses_);
  ASSERT_EQ(diags.size(), before + 1);
  EXPECT_EQ(diags.back()->NtvErr, 21560);
  EXPECT_EQ(fb_.ICode, 21560);
}

TEST_F(OracleDiagnostics, FunctionCodesOutsideTheTableAreUnknown) {
  struct Case {
    int16_t function;
    const char* name;
  };
  constexpr Case kCases[] = {{0, "Unknown Oracle Func"},   {127, "Unknown Oracle Func"},
                             {-1, "Unknown Oracle Func"},  {1, "OCIInitialize"},
                             {9, "Rsv"},                   {82, "OCILOBCLOSE"},
                             {126, "OCIITVDSFTZONE"}};
  for (const Case& c : kCases) {
    Collect(OCI_INVALID_HANDLE, c.function);
    const auto diags = SessionDiags(ses_);
    EXPECT_EQ(Text(diags.back()->pApiName, diags.back()->ApiLen), c.name) << c.function;
  }
  int reserved = 0;
  for (const char* name : EdsOraFunc) reserved += std::strcmp(name, "Rsv") == 0;
  EXPECT_EQ(reserved, 19);
}

TEST_F(OracleDiagnostics, ADescriptorGivesItsHandleRowCountAndText) {
  static char text[] = "UPDATE T SET name = :1";
  auto* psm = static_cast<SES_PSM_DSC*>(std::calloc(1, sizeof(SES_PSM_DSC)));
  psm->Head.FMTID = SES_PSM_DSC_FMTID;
  psm->Head.RowCount = 7;
  psm->AltRowCount = 9;
  psm->pDiagText = text;
  psm->DiagTextLen = static_cast<int32_t>(std::strlen(text));
  auto* block = reinterpret_cast<EDL_PSM_DSC*>(psm->EdlPsm);
  block->error = reinterpret_cast<OCIError*>(&text);  // only compared, never called
  block->lastCode = OCI_SUCCESS_WITH_INFO;
  struct Case {
    uint32_t flags;
    int32_t row;
    bool text;
  };
  constexpr Case kCases[] = {{0x2, 7, false}, {0x22, 7, true}, {0x12, 9, false}};
  for (const Case& c : kCases) {
    OciSeam seam;
    seam.ScriptRecords({{24345, "ORA-24345: truncation"}});
    const std::size_t before = SessionDiags(ses_).size();
    EdsOra_DiagCollect(ses_, psm, kFuncStmtExecute, &fb_, c.flags);
    EXPECT_EQ(seam.lastErrorGetHandle(), static_cast<void*>(&text));
    const auto diags = SessionDiags(ses_);
    ASSERT_EQ(diags.size(), before + 1) << c.flags;
    const EDS_DIAG_REC* rec = diags.back();
    EXPECT_EQ(rec->RowNum, c.row) << c.flags;
    EXPECT_NE(rec->Validity & EDS_DIAG_ROWNUM, 0u);
    EXPECT_EQ(Text(rec->pSupText, rec->SupLen), "OCI_SUCCESS_WITH_INFO");
    EXPECT_EQ((rec->Options & 0x20) != 0, c.text) << c.flags;
    if (c.text) {
      EXPECT_EQ(Text(rec->pRawText, rec->RawLen), text);
    }
  }
  // Without 0x2 the descriptor is not read: the connection's code is.
  OciSeam seam;
  Collect(OCI_INVALID_HANDLE, kFuncStmtExecute, psm, 0x20);
  EXPECT_EQ(SessionDiags(ses_).back()->NtvErr, OCI_INVALID_HANDLE);
  EXPECT_EQ(SessionDiags(ses_).back()->Options & 0x20, 0x20);
  std::free(psm);
}

}  // namespace
}  // namespace nds::oracle::testing
