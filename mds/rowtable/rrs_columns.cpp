// Mds_RrsColFill: the column descriptors of a row table, copied from the
// table definition's column records (whose layout the table's creation
// settled once), and pointed into the row buffer.
#include <cstring>

#include "mds/directory/tbl_flags.h"
#include "mds/rowtable/rrs_format.h"
#include "spi/return_codes.h"

int32_t Mds_RrsColFill(CTL_DSC* /*ctl*/, const DIR_TBLDEF* def, uint8_t* rowBuf,
                       MDS_RRS_COL* columns, char* names, MDS_FEEDBACK* /*fb*/) {
  const DIR_TBLDEF_FIELDS& f = def->fields;
  const bool nullVector = (f.flags & MDS_TBLFLG_NULL_VECTOR) != 0;
  for (uint16_t i = 0; i < f.columnCount; ++i) {
    const DIR_TBLCOL& c = *def->columns[i];
    MDS_RRS_COL& d = columns[i];
    char* name = const_cast<char*>(c.Name().data());
    if (names != nullptr) {
      std::memcpy(names, c.Name().data(), c.nameLength);
      names[c.nameLength] = '\0';
      name = names;
      names += c.nameLength + 1;
    }
    d.name = d.aliasName = name;
    d.nameLen = d.aliasLen = c.nameLength;
    d.seqNo = c.sequenceNumber;
    d.valOff = c.extOffset;
    d.adtCat = c.category;
    d.mdsAdt = c.adt;
    d.ntvAdt = static_cast<int16_t>(c.nativeTypeCode);
    d.decP = static_cast<int16_t>(c.precision);
    d.decS = static_cast<int16_t>(c.scale);
    d.options = c.options;
    d.ntvRNum = static_cast<uint8_t>(c.nativeTypeNumber);
    d.colIndex = i;
    d.DefShort = c.intOffset;
    d.keyPos = c.keyPosition;
    d.valLen = c.rowLength;
    d.value = rowBuf + c.extOffset;
    // The mask says whether the column has a bit; a byte outside the null
    // vector (a damaged record) is taken as none, so no pointer leaves it.
    if (!nullVector) {
      d.nullByte = mds::rowtable::SharedZeroArea();
      d.mapBit = 0;
    } else if (c.nullBit != 0 && c.nullByte < f.nullVecLen) {
      d.nullByte = rowBuf + c.nullByte;
      d.mapBit = c.nullBit;
    } else {
      d.nullByte = nullptr;
      d.mapBit = 0;
    }
  }
  return MDS_RET_OK;
}
