#include "nds/testing/end_to_end_steps.h"

#include <dlfcn.h>

#include <cstring>

#include "mds/rowtable/rrs_ops.h"
#include "nds/framework/row_movers.h"
#include "spi/feedback_testing.h"

namespace nds::testing {

NDS_FEEDBACK DriverFeedback() {
  NDS_FEEDBACK fb{};
  fb.FMTID = NDS_FEEDBACK_FMTID;
  return fb;
}

TextSlot::TextSlot(MDS_RRS_TEXT* slot, const std::string& text, char** cursor)
    : slot_(slot), cursor_(cursor), buffer_(text.size() + MDS_RRS_CURSOR_NAME_ROOM + 1, '\0') {
  std::memcpy(buffer_.data(), text.data(), text.size());
  *slot_ = {static_cast<int32_t>(text.size()), buffer_.data()};
  if (cursor_ != nullptr) *cursor_ = buffer_.data() + text.size();
}

TextSlot::~TextSlot() {
  *slot_ = {};
  if (cursor_ != nullptr) *cursor_ = nullptr;
}

void EndToEndSteps::Attach(const std::string& path, uint32_t* queryVr) {
  using InitializeFn = int32_t (*)(NDS_ATT_HDL**, NDS_FEEDBACK*, uint32_t);
  void* lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  ASSERT_NE(lib, nullptr) << dlerror();
  auto initialize = reinterpret_cast<InitializeFn>(dlsym(lib, "NDS_Initialize"));
  ASSERT_NE(initialize, nullptr);
  if (queryVr != nullptr) {
    // A bridge asks the interface version before it attaches.
    auto query = reinterpret_cast<uint32_t (*)()>(dlsym(lib, "NDS_QueryVR"));
    ASSERT_NE(query, nullptr);
    *queryVr = query();
  }
  NDS_FEEDBACK fb = DriverFeedback();
  ASSERT_EQ(initialize(&hdl_, &fb, 0), 0) << fb.NdsTxt;
}

void EndToEndSteps::Detach(std::initializer_list<NDS_CONN_HDL*> cons) {
  NDS_FEEDBACK fb = DriverFeedback();
  for (NDS_CONN_HDL* con : cons) {
    if (con != nullptr) {
      EXPECT_EQ(con->Slots.Nds_Disconnect(con, &fb, 0), 0) << fb.NdsTxt;
    }
  }
  if (hdl_ != nullptr) {
    EXPECT_EQ(hdl_->Slots.Nds_Terminate(hdl_, &fb, 0), 0) << fb.NdsTxt;
  }
}

NDS_CONN_HDL* EndToEndSteps::Connect(const std::string& target, const std::string& charset,
                                     const std::string& user, std::string_view password,
                                     uint32_t flags) {
  NDS_FEEDBACK fb = DriverFeedback();
  NDS_CONN_HDL* con = nullptr;
  EXPECT_EQ(hdl_->Slots.Nds_Connect(hdl_, static_cast<int32_t>(target.size()), target.c_str(),
                                    static_cast<int32_t>(charset.size()), charset.c_str(),
                                    static_cast<int32_t>(user.size()), user.c_str(),
                                    static_cast<int32_t>(password.size()), password.data(), &con,
                                    &fb, flags),
            0)
      << fb.NdsTxt << " " << fb.IntTxt;
  return con;
}

void EndToEndSteps::Exec(NDS_CONN_HDL* con, const std::string& sql) {
  NDS_FEEDBACK fb = DriverFeedback();
  NDS_TOKEN tok = 0;
  EXPECT_EQ(con->Slots.Nds_CmdExecute(con, static_cast<int32_t>(sql.size()), sql.c_str(), &tok,
                                      &fb, 0),
            0)
      << sql << ": " << fb.NdsTxt << " " << fb.IntTxt;
  con->Slots.Nds_CmdFree(con, tok, &fb, 0);
  EXPECT_EQ(con->Slots.Nds_TxnCommit(con, &fb, 0), 0) << fb.NdsTxt;
}

int32_t EndToEndSteps::CopyStep(NDS_CONN_HDL* con, StoreTables& store, std::size_t table,
                                const std::string& select, int32_t n, int32_t m, uint32_t flags,
                                uint32_t prepareFlags) {
  MDS_RRS_TBL* rtbl = store.statementTable(table);
  TextSlot text(&rtbl->EdsSrc, select);
  fb_ = DriverFeedback();
  NDS_TOKEN qry = 0;
  EXPECT_EQ(con->Slots.Nds_QryPrepare(con, rtbl, &qry, &fb_, prepareFlags), 0) << fb_.NdsTxt;
  mfb_ = spi::testing::NewFeedback();
  const int32_t rc = hdl_->Slots.NDS_COPY(con, qry, &fb_, n, store.session(),
                                          store.statement(table), m, &mfb_, flags);
  NDS_FEEDBACK fb = DriverFeedback();
  EXPECT_EQ(con->Slots.Nds_QryFree(con, qry, &fb, 0), 0) << fb.NdsTxt;
  return rc;
}

int32_t EndToEndSteps::ReturnStep(NDS_CONN_HDL* con, StoreTables& store, std::size_t table,
                                  const std::string& insert, int32_t n, uint32_t flags) {
  MDS_STBL_QUERY* q = store.Query(table);
  EXPECT_NE(q, nullptr);
  MDS_RRS_TBL* rtbl = q->head.table;
  TextSlot text(&rtbl->EdsTar, insert);
  fb_ = DriverFeedback();
  NDS_TOKEN stm = 0;
  EXPECT_EQ(con->Slots.Nds_StmPrepare(con, rtbl, &stm, &fb_, 0), 0) << fb_.NdsTxt;
  mfb_ = spi::testing::NewFeedback();
  const int32_t rc =
      hdl_->Slots.NDS_RETURN(con, stm, &fb_, n, store.session(), q, n, &mfb_, flags);
  NDS_FEEDBACK fb = DriverFeedback();
  EXPECT_EQ(con->Slots.Nds_StmFree(con, stm, &fb, 0), 0) << fb.NdsTxt;
  return rc;
}

int32_t EndToEndSteps::TransferStep(NDS_CONN_HDL* src, const std::string& select,
                                    NDS_CONN_HDL* tar, const std::string& insert,
                                    MDS_RRS_TBL* rtbl, int32_t n, int32_t m, uint32_t flags,
                                    uint32_t prepareFlags) {
  TextSlot selectText(&rtbl->EdsSrc, select);
  TextSlot insertText(&rtbl->EdsTar, insert);
  fb_ = DriverFeedback();
  tarFb_ = DriverFeedback();
  NDS_TOKEN qry = 0, stm = 0;
  EXPECT_EQ(src->Slots.Nds_QryPrepare(src, rtbl, &qry, &fb_, prepareFlags), 0) << fb_.NdsTxt;
  EXPECT_EQ(tar->Slots.Nds_StmPrepare(tar, rtbl, &stm, &tarFb_, 0), 0) << tarFb_.NdsTxt;
  const int32_t rc =
      hdl_->Slots.NDS_TRANSFER(src, qry, &fb_, n, tar, stm, &tarFb_, m, rtbl, flags);
  NDS_FEEDBACK fb = DriverFeedback();
  EXPECT_EQ(src->Slots.Nds_QryFree(src, qry, &fb, 0), 0) << fb.NdsTxt;
  EXPECT_EQ(tar->Slots.Nds_StmFree(tar, stm, &fb, 0), 0) << fb.NdsTxt;
  return rc;
}

std::string EndToEndSteps::PrepareHalf(MDS_CTL_HDL* ctl, MDS_RRS_TBL* rtbl, uint32_t options,
                                       uint32_t operWord) {
  MDS_FEEDBACK fb = spi::testing::NewFeedback();
  MDS_RRS_PDEF* pdef = nullptr;
  if (Mds_RrsPdefAcquire(ctl, rtbl, 0, 0, &pdef, &fb, options) != 0) {
    return std::string("pdef: ") + fb.MdsTxt;
  }
  const bool source = options == MDS_RRS_OPT_SOURCE;
  pdef->flags = source ? MDS_PDEF_EXT_SOURCE : MDS_PDEF_EXT_TARGET;
  (source ? pdef->srcOperWord : pdef->tarOperWord) = operWord;
  fb = spi::testing::NewFeedback();
  if (Mds_RrsPrepare(ctl, rtbl, &fb, options) != 0) return std::string("prepare: ") + fb.MdsTxt;
  return "";
}

std::string EndToEndSteps::ReturnThrough(NDS_CONN_HDL* con, StoreTables& store,
                                         uint32_t operWord, int32_t* rc) {
  MDS_STBL_QUERY* q = store.Query();
  if (q == nullptr) return "no query";
  MDS_RRS_TBL* rtbl = q->head.table;
  if (std::string e = PrepareHalf(store.instance(), rtbl, MDS_RRS_OPT_TARGET, operWord);
      !e.empty()) {
    return e;
  }
  text_ = std::string(rtbl->EdsTar.text, rtbl->EdsTar.len);
  fb_ = DriverFeedback();
  NDS_TOKEN stm = 0;
  if (con->Slots.Nds_StmPrepare(con, rtbl, &stm, &fb_, 0) != 0) {
    return "prepare " + text_ + ": " + fb_.NdsTxt;
  }
  mfb_ = spi::testing::NewFeedback();
  *rc = hdl_->Slots.NDS_RETURN(con, stm, &fb_, 100, store.session(), q, 100, &mfb_,
                               NDS_MOVE_COMMIT_N);
  NDS_FEEDBACK fb = DriverFeedback();
  con->Slots.Nds_StmFree(con, stm, &fb, 0);
  return "";
}

void EndToEndSteps::CrossesEveryMoveCellForCell(const LiteralTable& table, StoreTables& store,
                                                std::size_t at, const LiteralRun& run) {
  SCOPED_TRACE(table.name);
  const auto named = [](const std::function<std::string(const std::string&)>& name,
                        const std::string& given) { return name ? name(given) : given; };
  const std::string source = named(run.sourceName, table.name);
  const std::string target = named(run.targetName, table.name);
  Exec(run.source, LiteralTableDdl(named(run.ddlName, source), table.columns));
  Exec(run.target, LiteralTableDdl(named(run.ddlName, target), table.columns));
  for (const LiteralRow& row : table.rows) {
    Exec(run.source, LiteralInsert(source, table.columns, row));
  }
  if (run.bindRest) ASSERT_EQ(run.bindRest(source), "");
  std::string error;
  const Cells cells =
      ReadCells(run.sourceFile, named(run.fileName, source), table.columns, &error);
  ASSERT_EQ(error, "");
  ASSERT_EQ(cells.size(), table.rows.size());
  const auto expectTargetHoldsTheSource = [&] {
    const Cells after =
        ReadCells(run.targetFile, named(run.fileName, target), table.columns, &error);
    ASSERT_EQ(error, "");
    EXPECT_EQ(DescribeCellDifference(table.columns, cells, after), "");
  };

  const std::string select = "SELECT " + ColumnList(table.columns) + " FROM " + source +
                             " ORDER BY " + table.columns.front().name;
  const std::string insert = run.insert(target, table.columns);
  const int32_t n = run.commitEvery;
  ASSERT_EQ(CopyStep(run.source, store, at, select, n, n,
                     NDS_MOVE_COMMIT_N | NDS_MOVE_COMMIT_MDS, run.prepareFlags),
            0)
      << "copy: " << StepTexts();
  ASSERT_EQ(ReturnStep(run.target, store, at, insert, n, NDS_MOVE_COMMIT_N), 0)
      << "return: " << StepTexts();
  {
    SCOPED_TRACE("returned");
    expectTargetHoldsTheSource();
  }
  Exec(run.target, "DELETE FROM " + target);
  ASSERT_EQ(TransferStep(run.source, select, run.target, insert, store.statementTable(at), n, n,
                         NDS_MOVE_COMMIT_N | NDS_MOVE_COMMIT_TAR, run.prepareFlags),
            0)
      << "transfer: " << StepTexts();
  SCOPED_TRACE("transferred");
  expectTargetHoldsTheSource();
}

std::string EndToEndSteps::StepTexts() const {
  return std::string(fb_.NdsTxt) + " | " + fb_.IntTxt + " | " + tarFb_.NdsTxt + " | " +
         tarFb_.IntTxt + " | " + mfb_.MdsTxt;
}

void EndToEndSteps::FetchTo(NDS_CONN_HDL* con, NDS_TOKEN qry, MDS_RRS_TBL* rtbl,
                            int32_t wanted) {
  const MDS_RRS_COL& id = rtbl->vcolSet[0];
  for (;;) {
    ASSERT_EQ(con->Slots.Nds_QryFetch(con, qry, &fb_), 0)
        << fb_.NdsTxt << " | " << fb_.NdsWrn << " | " << fb_.ICode << " | " << fb_.IntTxt;
    int32_t at = 0;
    std::memcpy(&at, rtbl->pRowBuf + id.valOff, sizeof at);
    if (at == wanted) return;
  }
}

}  // namespace nds::testing
