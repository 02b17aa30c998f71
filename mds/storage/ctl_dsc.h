// CTL_DSC: the instance block, one per store instance, made by
// MDS_Initialize and freed by Mds_Terminate.
//
// Every area of the store reaches its instance's state through this block:
// the URI settings and instance flags, the storage, directory and image
// blocks, the locks, the session chain and the embedded handle that callers
// see. Field order is fixed; pointer fields are natural 64-bit. The storage
// layer, the lowest that reads it, keeps the layout; the instance layer
// fills it.
#pragma once

#include <zlib.h>

#include <cstddef>
#include <cstdint>

#include "mds/storage/mds_ctl_hdl.h"
#include "mds/storage/storage_blocks.h"
#include "spi/fmtid.h"

struct MDS_SPI_DSC;
struct SPC_DSC;
struct DIR_DSC;
struct IMG_DSC;
struct SES_DSC;

constexpr FMTID CTL_DSC_FMTID = 0x01101658;

// Instance flags (CTL_DSC::flags).
constexpr uint32_t CTL_CREATE = 0x1;          // mdscre= given: files and records are made
constexpr uint32_t CTL_VIRTUAL = 0x2;         // mdscre=vrt: everything in memory
constexpr uint32_t CTL_SHARED = 0x4;          // effective mode shr
constexpr uint32_t CTL_TRANSACTIONAL = 0x8;   // logging and transactions in use
constexpr uint32_t CTL_ENCRYPTED = 0x10;      // environment encrypted with epw=
constexpr uint32_t CTL_SECURED = 0x40;        // frm=sec, or the directory header says so
constexpr uint32_t CTL_SMALL_DISK = 0x80;     // opt=dsk, or the directory header says so
constexpr uint32_t CTL_PROCESS_LOCK = 0x400000;
constexpr uint32_t CTL_SLOT_LOCK = 0x800000;
constexpr uint32_t CTL_JSPEC = 0x80000000;    // txn=, cmp=, uld= in force

// Second flag word (CTL_DSC::flags2): URI bits and KMDS diagnostics options.
constexpr uint32_t CTL2_TXN = 0x1;            // txn=true (option JTXN)
constexpr uint32_t CTL2_CMP = 0x2;            // cmp=true (option JCMP)
constexpr uint32_t CTL2_ULD = 0x20000000;     // uld=true (option JULD)
constexpr uint32_t CTL2_JBRK = 0x40000000;    // debug option JBRK

// URI enumerated values (Mds_UriParse).
constexpr uint8_t CTL_MODE_VIRTUAL = 1;
constexpr uint8_t CTL_MODE_PRIVATE = 2;
constexpr uint8_t CTL_MODE_SHARED = 3;
constexpr uint8_t CTL_URI_TRUE = 1;          // a boolean key's "true"
constexpr uint8_t CTL_FRM_SECURED = 2;       // frm=sec
constexpr uint8_t CTL_OPT_SMALL_DISK = 2;    // opt=dsk

// Teardown modes.
constexpr uint32_t MDS_MODE_NORMAL = 0;
constexpr uint32_t MDS_MODE_DISCARD = 0xDEADDEAD;
constexpr uint32_t MDS_MODE_CLEANUP = 0x80402010;

// A URI text value: its length, then the bytes and a NUL.
template <std::size_t N>
struct CtlText {
  uint16_t length;
  char text[N];
};

struct CTL_DSC {
  uint32_t FMTID;              // 0x01101658
  uint8_t byteOrder;           // 0x1F
  uint8_t ptrBits;             // the real pointer width
  uint8_t formatVersion;       // 1
  uint8_t spare1;
  int64_t createTime;          // seconds since 1970, when the block was made

  // URI option bytes, in this order.
  uint8_t creMode;             // mdscre= (CTL_MODE_*), 0 when not given
  uint8_t accMode;             // mdsacc=
  uint8_t mode;                // effective mode
  uint8_t frm;                 // 1 drv, 2 sec
  uint8_t opt;                 // 1 mem, 2 dsk
  uint8_t enc;                 // 1 true, 0 false
  uint8_t spare2[2];
  uint8_t jspec;
  uint8_t txn;
  uint8_t cmp;
  uint8_t uld;
  uint8_t reserved1[28];

  // Administration frame.
  uint32_t admBusy;            // tick at the start of the running request, 0 when none
  uint32_t admClock;           // latest tick reading
  uint32_t admTicks;           // ticks of all requests
  uint32_t admLastTicks;       // ticks of the last request
  uint32_t admCount;           // requests run

  uint32_t state;              // instance state 1..10
  uint32_t flags;              // CTL_* instance flags
  uint32_t flags2;             // CTL2_* bits
  uint32_t slotIndex;          // 0..7, shared mode
  SPC_MUTEX mutex;             // instance mutex
  uint32_t locker;             // locker of the process and slot locks
  SPC_LOCKNAME procLockName;
  SPC_LOCKREQ procLock;
  SPC_LOCKNAME slotLockName;
  SPC_LOCKREQ slotLock;

  MDS_SPI_DSC* spi;            // the instance's own services vector
  SPC_DSC* storage;
  DIR_DSC* directory;
  IMG_DSC* image;

  // Sessions, kept by session open and close.
  uint32_t sesBusy;            // tick at the start of the running session open, 0 when none
  uint32_t sesClock;           // latest tick reading
  uint32_t sesOpened;          // open counter: the last session number handed out
  uint32_t sesTicks;
  uint32_t sesCount;           // sessions on the chain, at most 16
  SES_DSC* sesCursor;
  SES_DSC* sesHead;
  SES_DSC** sesTail;           // &sesHead while the chain is empty
  // Files of the table sets that sessions hold open (each table set counts
  // its row data file and its parts), at most MDS_MAX_OPEN_PARTS; under
  // the instance mutex.
  uint32_t openParts;
  uint8_t reserved2[12];

  MDS_CTL_HDL hdl;             // the handle callers see

  CtlText<34> lnm;             // logical name, 1..32 bytes
  CtlText<34> onm;             // owner name, 1..32 bytes
  CtlText<50> epw;             // encryption password as Base64, 8..48 bytes
  CtlText<258> loc;            // location path, ending in '/'
  CtlText<258> ddr;            // directory path, ending in '/' when given

  SPC_DBF ctlFile;             // ebds.mds
  z_stream deflater;           // instance records
  z_stream inflater;
  uint8_t recordBuffer[4096];  // compressed image of one instance record

  // The location the store's records were written in, when the store was
  // moved, renamed or restored from there and no store is left there
  // (mds/instance/store_directory.h); empty otherwise.
  CtlText<258> movedFrom;
};
