#include "nds/oracle/diag_collect.h"

#include <string.h>

#include "nds/framework/nds_return_codes.h"
#include "nds/oracle/oci_imports.h"
#include "nds/oracle/ora_func_names.h"
#include "nds/oracle/oracle_blocks.h"

namespace nds::oracle {
namespace {

// A client that kept answering records would hold the collector forever.
constexpr ub4 kMostRecords = 4096;
constexpr sb4 kNoDataFound = 1403;

}  // namespace

Sources FromDescriptor(void* dsc, uint32_t flags) {
  Sources sources;
  auto* head = static_cast<NDS_DSC_HEAD*>(dsc);
  sources.element = head->pEle;
  switch (head->FMTID) {
    case SES_STM_DSC_FMTID: {
      auto* stm = static_cast<SES_STM_DSC*>(dsc);
      const auto* block = reinterpret_cast<const EDL_STM_DSC*>(stm->EdlStm);
      sources.error = block->error;
      sources.code = block->lastCode;
      sources.text = stm->pDiagText;
      sources.textLength = stm->DiagTextLen;
      break;
    }
    case SES_PSM_DSC_FMTID: {
      auto* psm = static_cast<SES_PSM_DSC*>(dsc);
      const auto* block = reinterpret_cast<const EDL_PSM_DSC*>(psm->EdlPsm);
      sources.error = block->error;
      sources.code = block->lastCode;
      sources.rows = (flags & kDiagAlternateRows) != 0 ? psm->AltRowCount : head->RowCount;
      sources.text = psm->pDiagText;
      sources.textLength = psm->DiagTextLen;
      break;
    }
    case SES_PRC_DSC_FMTID: {
      const auto* block =
          reinterpret_cast<const EDL_PRC_DSC*>(static_cast<SES_PRC_DSC*>(dsc)->EdlPrc);
      sources.error = block->error;
      sources.code = block->lastCode;
      break;
    }
    case SES_QRY_DSC_FMTID: {
      auto* qry = static_cast<SES_QRY_DSC*>(dsc);
      const auto* block = reinterpret_cast<const EDL_QRY_DSC*>(qry->EdlQry);
      sources.error = block->error;
      sources.code = block->lastCode;
      sources.rows = head->RowCount;
      sources.text = qry->pDiagText;
      sources.textLength = qry->DiagTextLen;
      break;
    }
    default:
      break;
  }
  return sources;
}

namespace {

// The fields every record of one collection shares.
EDS_DIAG_REC BaseRecord(sword code, int16_t function, const Sources& sources, uint32_t flags) {
  EDS_DIAG_REC rec{};
  rec.pSupText = OciReturnName(code);
  rec.pApiName = OraFuncName(function);
  if ((flags & kDiagAttachText) != 0 && sources.textLength > 0 && sources.text != nullptr) {
    rec.pRawText = sources.text;
    rec.RawLen = sources.textLength;
    rec.Options |= 0x20;
  }
  return rec;
}

}  // namespace

int32_t CollectFrom(NDS_SES_DSC* ses, void* dsc, int16_t function, NDS_FEEDBACK* fb,
                    uint32_t flags, sword code, void* handle, ub4 handleType) {
  // The element, handle and rows of a descriptor count under 0x2 only; its
  // text is attached under 0x20 whenever a descriptor is given.
  Sources sources;
  if (dsc != nullptr) {
    const Sources given = FromDescriptor(dsc, flags);
    if ((flags & kDiagDescriptor) != 0) {
      sources = given;
    } else {
      sources.text = given.text;
      sources.textLength = given.textLength;
    }
  }

  if (code != OCI_SUCCESS_WITH_INFO && code != OCI_ERROR) {
    EDS_DIAG_REC rec = BaseRecord(code, function, sources, flags);
    rec.NtvErr = code;
    rec.Validity |= EDS_DIAG_NTVERR;
    if (code < 0) rec.Options |= 0x1;
    Nds_DiagAdd(ses, sources.element, &rec, fb);
    return NDS_RET_OK;
  }

  const OciImports& call = Imports();
  // The records may echo a connect string: the buffer is wiped after use.
  OraText text[kDiagTextCapacity];
  for (ub4 number = 1; number <= kMostRecords; ++number) {
    memset(text, 0, sizeof text);
    sb4 native = 0;
    if (call.OCIErrorGet(handle, number, nullptr, &native, text, sizeof text, handleType) !=
        OCI_SUCCESS) {
      break;
    }
    EDS_DIAG_REC rec = BaseRecord(code, function, sources, flags);
    if (text[0] != '\0') rec.pMsgText = reinterpret_cast<const char*>(text);
    if (native != kNoDataFound) rec.Options |= 0x1;
    if (number == 1) fb->ICode = native;
    if (sources.rows != 0) {
      rec.RowNum = sources.rows;
      rec.Validity |= EDS_DIAG_ROWNUM;
    }
    rec.NtvErr = native;
    rec.Validity |= EDS_DIAG_NTVERR;
    Nds_DiagAdd(ses, sources.element, &rec, fb);
  }
  explicit_bzero(text, sizeof text);
  return NDS_RET_OK;
}

}  // namespace nds::oracle

extern "C" int32_t EdsOra_DiagCollect(NDS_SES_DSC* ses, void* dsc, int16_t function,
                                      NDS_FEEDBACK* fb, uint32_t flags) {
  using namespace nds::oracle;
  const EDL_CON_DSC* con = ConnectionOf(ses);
  sword code = con->lastCode;
  void* handle = nullptr;
  if ((flags & kDiagDescriptor) != 0 && dsc != nullptr) {
    const Sources sources = FromDescriptor(dsc, flags);
    code = sources.code;
    handle = sources.error;
  }
  ub4 type = OCI_HTYPE_ERROR;
  if (handle == nullptr) {
    // Handle and descriptor calls leave their records on the environment.
    if (function >= 2 && function <= 6) {
      handle = con->environment != nullptr ? con->environment->environment : nullptr;
      type = OCI_HTYPE_ENV;
    } else {
      handle = con->error;
    }
  }
  return CollectFrom(ses, dsc, function, fb, flags, code, handle, type);
}
