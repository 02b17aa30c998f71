// The LOB update block: EdsSyb_LobCursor builds it at prepare,
// EdsSyb_LobSend replaces each LOB placeholder after the statement ran,
// EdsSyb_IdentityFetch reads back the identity that names a new row.
#include <cstdio>
#include <cstring>
#include <new>
#include <span>
#include <string_view>

#include "mds/data/mds_stbl_lobl.h"
#include "mds/directory/tbl_flags.h"
#include "nds/cli/eds_answer.h"
#include "nds/framework/nds_feedback.h"
#include "nds/framework/nds_return_codes.h"
#include "nds/sybase/ct_imports.h"
#include "nds/sybase/data_exchange.h"
#include "nds/sybase/exchange_areas.h"
#include "nds/sybase/lob_update_block.h"
#include "nds/sybase/send_drain.h"
#include "nds/sybase/sybase_blocks.h"
#include "spi/quoted_name.h"

namespace nds::sybase {
namespace {

// Appends to a fixed text; false once it would not fit.
class BoundedText {
 public:
  BoundedText(char* text, std::size_t room) : text_(text), room_(room) { text_[0] = '\0'; }
  template <typename... Args>
  void Append(const char* format, Args... args) {
    if (failed_) return;
    const int n = std::snprintf(text_ + used_, room_ - used_, format, args...);
    if (n < 0 || static_cast<std::size_t>(n) >= room_ - used_) {
      failed_ = true;
      return;
    }
    used_ += static_cast<std::size_t>(n);
  }
  // A name as the store's texts write it: quoted, an inner quote doubled.
  void AppendName(std::string_view name) {
    if (failed_) return;
    if (spi::QuotedNameLength(name) >= room_ - used_) {
      failed_ = true;
      return;
    }
    char* end = spi::WriteQuotedName(name, text_ + used_);
    *end = '\0';
    used_ = static_cast<std::size_t>(end - text_);
  }
  bool failed() const { return failed_; }

 private:
  char* text_;
  std::size_t room_;
  std::size_t used_ = 0;
  bool failed_ = false;
};

const char* NameOf(const MDS_RRS_COL& col) {
  return col.aliasName != nullptr ? col.aliasName : col.name != nullptr ? col.name : "";
}

ResultAction PassRowsAndDone(CS_INT type) {
  if (type == CS_STATUS_RESULT) return ResultAction::kCancelCurrent;
  if (type == CS_ROW_RESULT || type == CS_CURSOR_RESULT || type == CS_CMD_SUCCEED ||
      type == CS_CMD_DONE) {
    return ResultAction::kPass;
  }
  return ResultAction::kUnexpected;
}

ResultAction CancelParamsAndStatus(CS_INT type) {
  if (type == CS_PARAM_RESULT || type == CS_STATUS_RESULT) return ResultAction::kCancelCurrent;
  if (type == CS_CMD_SUCCEED || type == CS_CMD_DONE) return ResultAction::kPass;
  return ResultAction::kUnexpected;
}

ResultAction StopAtCursor(CS_INT type) {
  if (type == CS_CURSOR_RESULT) return ResultAction::kStop;
  return CancelRowsPassDone(type);
}

MDS_STBL_LOBL* ParameterList(const MDS_RRS_COL& col) {
  return (col.options & MDS_COLOPT_LOB_SECOND) != 0 ? col.pLobUpd : col.pLobRead;
}

bool IsNull(const MDS_RRS_COL& col) {
  return (col.options & MDS_COLOPT_NULLABLE) != 0 && col.nullByte != nullptr &&
         (*col.nullByte & col.mapBit) != 0;
}

// Finds the statement's row and describes its LOB columns. False when the
// row is not there or a column could not be described.
bool DescribeRow(void* dsc, LobUpdateBlock& lob, NDS_FEEDBACK* fb, int32_t& rc) {
  const CtImports& call = Imports();
  // No description of an earlier row may stand in for this one's.
  lob.iodesc.fill(CS_IODESC{});
  if (call.ct_cursor(lob.command, CS_CURSOR_OPEN, nullptr, CS_UNUSED, nullptr, CS_UNUSED,
                     lob.opened ? CS_RESTORE_OPEN : CS_UNUSED) != CS_SUCCEED) {
    rc = cli::Answer(fb, NDS_RET_EDS_STMSET, "Open Cursor Option");
    return false;
  }
  if (!lob.opened) {
    auto* head = static_cast<NDS_DSC_HEAD*>(dsc);
    if (int32_t bound = EdsSyb_BindParms(head->pSes, dsc, fb, kSelectLobKeys)) {
      rc = bound;
      return false;
    }
    lob.opened = true;
  }
  const Drained drained = SendAndDrain(lob.command, StopAtCursor);
  if (drained.stoppedAt != CS_CURSOR_RESULT) {
    rc = cli::Answer(fb, NDS_RET_EDS_STMSET, "Send Command");
    return false;
  }
  bool described = false;
  const CS_RETCODE fetched = call.ct_fetch(lob.command, CS_UNUSED, CS_UNUSED, CS_UNUSED, nullptr);
  if (fetched == CS_SUCCEED || fetched == CS_ROW_FAIL) {
    described = true;
    for (int k = 0; k < lob.lobCount && described; ++k) {
      char none[1];
      CS_INT got = 0;
      described = call.ct_get_data(lob.command, k + 1, none, 0, &got) != CS_FAIL &&
                  call.ct_data_info(lob.command, CS_GET, k + 1, &lob.iodesc[k]) == CS_SUCCEED;
    }
  }
  call.ct_cancel(nullptr, lob.command, CS_CANCEL_ALL);
  if (call.ct_cursor(lob.command, CS_CURSOR_CLOSE, nullptr, CS_UNUSED, nullptr, CS_UNUSED,
                     CS_UNUSED) == CS_SUCCEED) {
    SendAndDrain(lob.command, CancelRowsPassDone);
  }
  if (!described) {
    rc = cli::Answer(fb, NDS_RET_EDS_STMSET, "GET IODESC");
    return false;
  }
  return true;
}

// Sends `col`'s list through CS_SEND_DATA_CMD in place of the placeholder
// `iodesc` describes.
int32_t SendValue(void* dsc, MDS_RRS_COL& col, CS_IODESC iodesc, NDS_FEEDBACK* fb) {
  const CtImports& call = Imports();
  MDS_STBL_LOBL* list = ParameterList(col);
  int failed = 0;
  CS_COMMAND* command =
      AllocateCommand(static_cast<NDS_DSC_HEAD*>(dsc)->pSes, dsc, false, &failed);
  if (command == nullptr) return cli::Answer(fb, NDS_RET_EDS_STMSET, "Send_Data Command");
  auto fail = [&](int32_t code, const char* item) {
    call.ct_cancel(nullptr, command, CS_CANCEL_ALL);
    call.ct_cmd_drop(command);
    return cli::Answer(fb, code, item != nullptr ? item : "");
  };
  if (call.ct_command(command, CS_SEND_DATA_CMD, nullptr, CS_UNUSED, CS_COLUMN_DATA) !=
      CS_SUCCEED) {
    return fail(NDS_RET_EDS_STMSET, "Send_Data Command");
  }
  iodesc.total_txtlen = static_cast<CS_INT>(list->length);
  iodesc.log_on_update = CS_TRUE;
  if (call.ct_data_info(command, CS_SET, CS_UNUSED, &iodesc) != CS_SUCCEED) {
    return fail(NDS_RET_EDS_STMSET, "Send_Data Command");
  }
  for (;;) {
    MDS_FEEDBACK mfb;
    ResetMdsFeedback(&mfb);
    const int32_t read = list->read(list, &mfb, 0);
    if (read == MDS_RET_WARN && mfb.WCode == MDS_RET_WARN_EOD) break;
    if (read != NDS_RET_OK) {
      // A list that fails or ends early is no value to send.
      StoreServicesFailure(fb, mfb);
      return fail(NDS_RET_PSMGETLOB, nullptr);
    }
    if (list->exchangeLength > 0 &&
        call.ct_send_data(command, list->exchange, list->exchangeLength) != CS_SUCCEED) {
      return fail(NDS_RET_EDS_STMSET, "Send_Data Command");
    }
  }
  const Drained drained = SendAndDrain(command, CancelParamsAndStatus);
  if (!drained.Clean()) return fail(NDS_RET_EDS_STMSET, "Send_Data Command");
  call.ct_cmd_drop(command);
  MDS_FEEDBACK mfb;
  ResetMdsFeedback(&mfb);
  if (list->control(list, MDS_LOB_REWIND, &mfb, MDS_LOBOPT_MODIFY) != NDS_RET_OK) {
    StoreServicesFailure(fb, mfb);
    return cli::Answer(fb, NDS_RET_PSMRESETLOB);
  }
  return NDS_RET_OK;
}

}  // namespace
}  // namespace nds::sybase

using namespace nds::sybase;

extern "C" int32_t EdsSyb_IdentityFetch(NDS_SES_DSC* ses, MDS_RRS_TBL* table, int index,
                                        NDS_FEEDBACK* fb) {
  const CtImports& call = Imports();
  CS_COMMAND* command = ConnectionOf(ses)->command;
  MDS_RRS_COL& col = table->vcolSet[index];
  static char kText[] = "select @@identity";
  if (call.ct_command(command, CS_LANG_CMD, kText, CS_NULLTERM, CS_UNUSED) != CS_SUCCEED) {
    return nds::cli::Answer(fb, -1, "Exec ImmCmd");
  }
  if (call.ct_send(command) != CS_SUCCEED) {
    call.ct_cancel(nullptr, command, CS_CANCEL_ALL);
    return nds::cli::Answer(fb, -1, "CT SEND");
  }
  int32_t result = NDS_RET_OK;
  CS_INT type = 0;
  while (call.ct_results(command, &type) == CS_SUCCEED) {
    if (type == CS_ROW_RESULT) {
      CS_DATAFMT format{};
      format.datatype = col.mdsAdt == 1   ? CS_TINYINT_TYPE
                        : col.mdsAdt == 2 ? CS_SMALLINT_TYPE
                        : col.mdsAdt == 26 ? CS_DECIMAL_TYPE
                                           : CS_INT_TYPE;
      format.maxlength = col.valLen;
      format.precision = col.decP;
      format.scale = col.decS;
      format.count = 1;
      if (call.ct_bind(command, 1, &format, col.value, nullptr, nullptr) != CS_SUCCEED) {
        result = NDS_RET_EDS_STMSET;
        nds::SetItem(fb, "Bind");
      } else if (call.ct_fetch(command, CS_UNUSED, CS_UNUSED, CS_UNUSED, nullptr) != CS_SUCCEED) {
        result = NDS_RET_EDS_STMSET;
        nds::SetItem(fb, "Fetch Identity");
      }
      call.ct_cancel(nullptr, command, CS_CANCEL_CURRENT);
    } else if (type == CS_STATUS_RESULT) {
      call.ct_cancel(nullptr, command, CS_CANCEL_CURRENT);
    } else if (type != CS_CMD_SUCCEED && type != CS_CMD_DONE && result == NDS_RET_OK) {
      result = -1;
    }
  }
  return nds::cli::Answer(fb, result);
}

extern "C" int32_t EdsSyb_LobCursor(NDS_SES_DSC* ses, void* dsc, NDS_FEEDBACK* fb) {
  MDS_RRS_TBL* table = RowTableOf(dsc);
  constexpr uint32_t kHasKey = MDS_TBLFLG_PRIMARY_KEY | MDS_TBLFLG_KEY_OPTION2;
  if ((table->flags & kHasKey) != kHasKey) {
    return nds::cli::Answer(fb, NDS_RET_EDS_STMSET, "No Primary Keys");
  }
  auto* lob = new (std::nothrow) LobUpdateBlock;
  if (lob == nullptr) return nds::cli::Answer(fb, NDS_RET_OS_MALLOC, "Alloc Lob");
  lob->table = table;
  for (uint16_t i = 0; i < table->vcolCnt; ++i) {
    const MDS_RRS_COL& col = table->vcolSet[i];
    if ((col.options & MDS_COLOPT_KEY) != 0) {
      if (lob->keyCount == kLobKeyRoom) {
        delete lob;
        return nds::cli::Answer(fb, NDS_RET_EDS_STMSET, "Lob Keys");
      }
      if ((col.options & MDS_COLOPT_IDENTITY) != 0) lob->identity = i;
      lob->keys[static_cast<std::size_t>(lob->keyCount++)] = i;
    } else if ((col.options & MDS_COLOPT_LOB) != 0) {
      if (lob->lobCount == kLobColumnRoom) {
        delete lob;
        return nds::cli::Answer(fb, NDS_RET_EDS_STMSET, "Lob Cols");
      }
      lob->lobs[static_cast<std::size_t>(lob->lobCount++)] = i;
    }
  }
  if (lob->keyCount == 0 || lob->lobCount == 0) {
    delete lob;
    return nds::cli::Answer(fb, NDS_RET_EDS_STMSET, "No Primary Keys");
  }
  BoundedText text(lob->text, sizeof lob->text);
  // Quoted identifiers are on for the connection: every name is quoted.
  for (int k = 0; k < lob->lobCount; ++k) {
    text.Append("%s", k == 0 ? "select " : ",");
    text.AppendName(NameOf(table->vcolSet[lob->lobs[k]]));
  }
  text.Append("%s", " from ");
  if (table->pAliasSchema != nullptr && table->pAliasSchema[0] != '\0') {
    text.AppendName(table->pAliasSchema);
    text.Append("%s", ".");
  }
  text.AppendName(table->pAliasTable != nullptr ? table->pAliasTable : "");
  for (int k = 0; k < lob->keyCount; ++k) {
    text.Append("%s", k == 0 ? " where " : " and ");
    text.AppendName(NameOf(table->vcolSet[lob->keys[k]]));
    text.Append("%s", " = ?");
  }
  if (text.failed()) {
    delete lob;
    return nds::cli::Answer(fb, NDS_RET_EDS_STMSET, "Lob Text");
  }
  MakeName(ses, 'S', lob->name);
  std::snprintf(lob->cursorName, sizeof lob->cursorName, "CURSOR%s", lob->name);
  LobBlockOf(dsc) = lob;
  int failed = 0;
  lob->command = AllocateCommand(ses, dsc, true, &failed);
  if (lob->command == nullptr) {
    return nds::cli::Answer(fb, NDS_RET_EDS_STMSET, failed == 0 ? "Alloc LobCmd" : "Bind");
  }
  const CtImports& call = Imports();
  if (call.ct_dynamic(lob->command, CS_PREPARE, lob->name, CS_NULLTERM, lob->text, CS_NULLTERM) !=
          CS_SUCCEED ||
      !SendAndDrain(lob->command, PassRowsAndDone).Clean()) {
    return nds::cli::Answer(fb, NDS_RET_EDS_STMPREP);
  }
  if (call.ct_dynamic(lob->command, CS_CURSOR_DECLARE, lob->name, CS_NULLTERM, lob->cursorName,
                      CS_NULLTERM) != CS_SUCCEED) {
    return nds::cli::Answer(fb, NDS_RET_EDS_STMSET, "Declare Cursor");
  }
  if (call.ct_cursor(lob->command, CS_CURSOR_OPTION, nullptr, CS_UNUSED, nullptr, CS_UNUSED,
                     CS_READ_ONLY) != CS_SUCCEED) {
    return nds::cli::Answer(fb, NDS_RET_EDS_STMSET, "Read Cursor Option");
  }
  if (!SendAndDrain(lob->command, PassRowsAndDone).Clean()) {
    return nds::cli::Answer(fb, NDS_RET_EDS_STMSET, "Send Command");
  }
  return nds::cli::Answer(fb, NDS_RET_OK);
}

extern "C" int32_t EdsSyb_LobSend(NDS_SES_DSC* ses, void* dsc, NDS_FEEDBACK* fb) {
  LobUpdateBlock* lob = LobBlockOf(dsc);
  if (lob == nullptr) return nds::cli::Answer(fb, NDS_RET_PSMNOTPREP);
  if (lob->identity >= 0) {
    if (int32_t rc = EdsSyb_IdentityFetch(ses, lob->table, lob->identity, fb)) return rc;
  }
  int32_t rc = NDS_RET_OK;
  if (!DescribeRow(dsc, *lob, fb, rc)) return rc;
  for (int k = 0; k < lob->lobCount; ++k) {
    MDS_RRS_COL& col = lob->table->vcolSet[lob->lobs[k]];
    // A NULL went in as NULL: it has no text pointer and nothing follows.
    if (IsNull(col)) continue;
    if (int32_t sent = SendValue(dsc, col, lob->iodesc[static_cast<std::size_t>(k)], fb)) {
      return sent;
    }
  }
  return nds::cli::Answer(fb, NDS_RET_OK);
}

extern "C" int32_t EdsSyb_LobRelease(NDS_SES_DSC* ses, void* dsc, NDS_FEEDBACK* fb) {
  LobUpdateBlock*& slot = LobBlockOf(dsc);
  LobUpdateBlock* lob = slot;
  if (lob == nullptr) return NDS_RET_OK;
  int32_t rc = NDS_RET_OK;
  if (lob->command != nullptr) {
    NDS_FEEDBACK own = nds::PrivateFeedback();
    rc = EdsSyb_Dealloc(ses, dsc, lob->command, lob->name, &own, 0x1 | 0x2);
    if (rc != NDS_RET_OK) rc = nds::cli::Answer(fb, NDS_RET_EDS_STMFREE, "CLOSE_CURSOR");
  }
  delete lob;
  slot = nullptr;
  return rc;
}
