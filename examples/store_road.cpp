// A store instance in a scratch directory: a container, a table with a
// primary key and an index, a table set assigning the table to the
// container, and both described, all through the handle's slots as the
// store's Java bridge calls them.
#include "examples/store_road.h"

#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>

#include "examples/handle_calls.h"
#include "mds/admin/adm_container.h"
#include "mds/admin/adm_table.h"
#include "mds/admin/adm_table_set.h"
#include "mds/instance/mds_initialize.h"
#include "mds/storage/ctl_dsc.h"
#include "spi/mds_feedback.h"

namespace {

using example::NewFeedback;
using example::PutName;
using example::Slot;

// A return code below 2 counts as success; otherwise the step's name and the feedback text are
// printed.
bool Ok(const char* step, int32_t rc, const MDS_FEEDBACK& fb) {
  if (rc < 2) return true;
  std::printf("%s failed: %s\n", step, fb.MdsTxt);
  return false;
}

// Shared by the table create and the table-set input, so both name the same SALES.ORDERS.
void FillTableRef(MDS_EXT_TBLREF* ref) {
  ref->dsCode = 0x01;  // the managed store's own catalogue
  ref->version = 1;
  ref->schemaLen = PutName(ref->schema, "SALES");
  ref->tableLen = PutName(ref->table, "ORDERS");
}

void FillColumn(MDS_INP_TCOL* col, std::string_view name, std::string_view type,
                int32_t length) {
  col->lenValue = length;
  col->nameLen = PutName(col->name, name);
  // The type field is space-padded to its full width rather than terminated, and the type text
  // must fit in it.
  std::memset(col->dataType, ' ', sizeof col->dataType);
  std::memcpy(col->dataType, type.data(), type.size());
}

int32_t CreateTable(MDS_CTL_HDL* hdl, MDS_FEEDBACK* fb) {
  MDS_INP_TATT* input = nullptr;
  // The slot allocates the input block; on failure the function returns before touching it, and on
  // success the block is released with std::free after the create, whatever the create returned.
  int32_t rc = Slot<PFN_AdmNewTatt>(hdl, MDS_CTL_SLOT_ADMNEWTATT)(hdl, 3, 1, &input, fb,
                                                                  MDS_NEWTATT_WITH_KEY);
  if (rc >= 2) return rc;
  FillTableRef(&input->tblRef);
  FillColumn(&input->colSet[0], "ID", "INTEGER", 0);
  FillColumn(&input->colSet[1], "CUSTOMER", "VARCHAR", 40);
  FillColumn(&input->colSet[2], "NOTE", "CLOB", 0);
  input->tblKey->nameLen = PutName(input->tblKey->name, "PK_ORDERS");
  input->tblKey->cntKey = 1;
  input->tblKey->keySeq[0] = 1;
  input->tblIdx[0].nameLen = PutName(input->tblIdx[0].name, "IX_CUSTOMER");
  input->tblIdx[0].cntKey = 1;
  input->tblIdx[0].keySeq[0] = 2;
  rc = Slot<PFN_AdmCreTbl>(hdl, MDS_CTL_SLOT_ADMCRETBL)(hdl, input, fb, 0);
  // The create writes tId and both row lengths into the input block, read here before it is freed.
  if (rc < 2) {
    std::printf("table SALES.ORDERS: id %d, row image %d bytes, stored row up to %d bytes\n",
                input->tId, input->extRowLen, input->intRowLen);
  }
  std::free(input);
  return rc;
}

MDS_INP_CTS TableSetInput() {
  // Value-initialised, so fields not set here, including the index directory, are zero.
  MDS_INP_CTS in{};
  in.container.nameLength = 5;
  std::memcpy(in.container.name, "Sales", 5);
  FillTableRef(&in.table);
  in.dsVersion = 1;
  in.charsetLength = 5;
  std::memcpy(in.charset, "UTF-8", 5);
  return in;
}

void PrintTableSet(const MDS_MCTS& d) {
  std::printf("table set: container %u (%s), table %u (%s.%s), data source 0x%04X, %u files\n",
              d.containerNumber, d.containerName, d.tableNumber, d.schemaName, d.tableName,
              d.dsWord, d.fileCount);
  for (uint16_t i = 0; i < d.fileCount; ++i) {
    const MDS_MCTS_FILE& f = d.files[i];
    std::printf("  %s  page size %6u, largest value %5u, key length %3u, in %s\n", f.fileName,
                f.pageSize, f.maxDataLength, f.keyLength, f.directory);
  }
}

int Walk(MDS_CTL_HDL* hdl, const std::string& where) {
  MDS_FEEDBACK fb = NewFeedback();
  MDS_INP_CTN ctn{};
  ctn.name.nameLength = 5;
  std::memcpy(ctn.name.name, "Sales", 5);
  // The container and the table are created before the table set, which names both.
  if (!Ok("container create",
          Slot<PFN_AdmCreCtn>(hdl, MDS_CTL_SLOT_ADMCRECTN)(hdl, &ctn, &fb, 0), fb)) {
    return 1;
  }
  std::printf("container Sales: number %u\n", ctn.number);
  if (!Ok("table create", CreateTable(hdl, &fb), fb)) return 1;

  MDS_INP_CTS cts = TableSetInput();
  const std::string keys = where + "keys";
  // The index directory sits inside the scratch directory, so it goes when that is removed; where
  // already ends in '/'.
  std::filesystem::create_directory(keys);
  cts.indexDirLength = static_cast<uint16_t>(keys.size());
  std::memcpy(cts.indexDir, keys.data(), keys.size());
  if (!Ok("table-set create", Slot<PFN_AdmAddCTS>(hdl, MDS_CTL_SLOT_ADMADDCTS)(hdl, &cts, &fb, 0),
          fb)) {
    return 1;
  }
  // The add writes the container and table numbers back into cts.
  std::printf("table set made: container %u, table %u\n", cts.containerNumber, cts.tableNumber);

  MDS_MCTN* container = nullptr;
  if (!Ok("container describe",
          Slot<PFN_AdmDscCtn>(hdl, MDS_CTL_SLOT_ADMDSCCTN)(hdl, &ctn.name, &container, &fb, 0),
          fb)) {
    return 1;
  }
  std::printf("container: number %u, %u table set(s), options 0x%X, location %s\n",
              container->number, container->tableSetCount, container->options,
              container->location);
  // Described records come back allocated by the slot and are freed here with std::free.
  std::free(container);

  MDS_MCTS* tableSet = nullptr;
  // A fresh input names the set by container and table name; the numbers and index directory
  // written into cts are not carried over.
  cts = TableSetInput();
  if (!Ok("table-set describe",
          Slot<PFN_AdmDscCTS>(hdl, MDS_CTL_SLOT_ADMDSCCTS)(hdl, &cts, &tableSet, &fb, 0), fb)) {
    return 1;
  }
  PrintTableSet(*tableSet);
  std::free(tableSet);

  // A second add of the same set is only reported: its code and text are printed, and Walk still
  // returns 0.
  const int32_t again = Slot<PFN_AdmAddCTS>(hdl, MDS_CTL_SLOT_ADMADDCTS)(hdl, &cts, &fb, 0);
  std::printf("the same table set again: %d, %s\n", again, fb.MdsTxt);
  return 0;
}

}  // namespace

int WalkTheStore() {
  // mkdtemp replaces the X's in place, so pattern becomes the directory's path.
  char pattern[] = "/tmp/kyo-example-XXXXXX";
  if (mkdtemp(pattern) == nullptr) {
    std::printf("no scratch directory\n");
    return 1;
  }
  // The trailing '/' lets Walk append "keys" directly.
  const std::string where = std::string(pattern) + "/";
  const std::string uri = "mdscre=prv;loc=" + where + ";opt=dsk;";
  MDS_FEEDBACK fb = NewFeedback();
  MDS_CTL_HDL* hdl = nullptr;
  std::printf("store version word 0x%08X\n", MDS_QueryVR());
  int result = 1;
  if (Ok("store start",
         MDS_Initialize(&hdl, static_cast<int16_t>(uri.size()), uri.data(), &fb, 0), fb)) {
    std::printf("store instance started at %s\n", hdl->location);
    result = Walk(hdl, where);
    // Terminate runs only after a successful start, and its outcome does not change the result.
    Ok("store end", Slot<PFN_Mds_Terminate>(hdl, MDS_CTL_SLOT_TERMINATE)(hdl, &fb,
                                                                         MDS_MODE_DISCARD),
       fb);
  }
  std::error_code ignored;
  // Removal errors go into ignored, so a leftover directory does not change the result; this runs
  // whether or not the store started.
  std::filesystem::remove_all(pattern, ignored);
  return result;
}
