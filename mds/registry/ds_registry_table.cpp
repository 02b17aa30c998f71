// The registry's sixteen category records and their 256 type entries.
// Entries whose bit is missing from their category's mdsVector are
// placeholders; they exist so that every (category, type) has a record.

#include <string>

#include "mds/registry/ds_registry.h"
#include "mds/registry/ndt_catalogues.h"

namespace mds {
namespace {

// Declared ahead because each entry's owner points into this array while each category record
// points into kEntries, which is defined before it; only addresses cross between the two, so both
// can still be constant-initialized.
extern const MDS_DSCAT kCategories[kDsCategories];

// Computed at compile time so each length field always matches its fragment; the cast keeps the
// low 16 bits of the length.
constexpr uint16_t Len(const char* text) {
  return static_cast<uint16_t>(std::char_traits<char>::length(text));
}

// An entry of category `c`, type `t`; the catalogue, the SQL dialect and the
// fragments default to those of a source without SQL.
constexpr MdsVector Entry(int c, uint32_t t, const char* code, const char* udn,
                          const char* displayName, const char* tavAlias, const char* tavVendor,
                          const char* tavDisplayName, const MDS_NDTCAT* catalogue = &kNdtMds,
                          uint32_t edsProp = 0, char marker = '?', const char* returning = "",
                          const char* emptyClob = "", const char* emptyBlob = "",
                          const char* positioned = "") {
  // Value-initialized so the fields not assigned below, such as the reserved ones, are zero; the
  // tests check those fields for all 256 entries.
  MdsVector e{};
  // Only the address of kCategories[c] is taken, which is a constant expression even though that
  // array is initialized later in this file.
  e.owner = &kCategories[c];
  // udi repeats the type number, so the same t fixes both the entry's identity and its mask bit.
  e.udi = t;
  // One bit per type: type 9 gives 0x200. FindDsEntry ANDs this with the owning category's
  // mdsVector, so an entry is reported as implemented only when both sides agree.
  e.vectorMask = 1u << t;
  // Pointers to string literals are stored as they are; only the fragment lengths are derived.
  e.alias = code;
  e.udn = udn;
  e.displayName = displayName;
  e.tavAlias = tavAlias;
  e.tavVendor = tavVendor;
  e.tavDisplayName = tavDisplayName;
  // Entries outside types 1 to 6 of category 1 keep the default catalogue, except placeholders of
  // type 0, which pass nullptr.
  e.catalogue = catalogue;
  // edsProp, marker and the fragments differ from their defaults only for types 1 to 9 of category
  // 1; every other entry keeps 0, '?' and empty strings.
  e.edsProp = edsProp;
  // '?' unless given: type 3 of category 1 uses ':' and type 4 uses '@'.
  e.marker = marker;
  // Each length comes from the same string stored below, so for type 3 of category 1 the returning
  // fragment gives 11, each empty-value fragment 12 and the positioned fragment 20.
  e.lenReturning = Len(returning);
  e.lenEmptyClob = Len(emptyClob);
  e.lenEmptyBlob = Len(emptyBlob);
  e.lenPositioned = Len(positioned);
  // Defaults are empty literals rather than null, so every fragment can be passed to strlen.
  e.fragReturning = returning;
  e.fragEmptyClob = emptyClob;
  e.fragEmptyBlob = emptyBlob;
  e.fragPositioned = positioned;
  return e;
}

// Indexed by type, so t must lie in 0..15; the placeholder for type 7 gets the code R07.
constexpr const char* kUnusedCodes[kDsTypes] = {
    "R00", "R01", "R02", "R03", "R04", "R05", "R06", "R07",
    "R08", "R09", "R10", "R11", "R12", "R13", "R14", "R15"};
// Lower-case twins of the codes, stored as each placeholder's tavAlias, so type 7 gets r07.
constexpr const char* kUnusedAliases[kDsTypes] = {
    "r00", "r01", "r02", "r03", "r04", "r05", "r06", "r07",
    "r08", "r09", "r10", "r11", "r12", "r13", "r14", "r15"};

// A placeholder for a type the category does not implement. Type 0 is
// never implemented and has no catalogue.
constexpr MdsVector Unused(int c, uint32_t t) {
  // Every placeholder shares its udn, display, vendor and vendor-display texts; only the two codes
  // and the catalogue depend on t.
  return Entry(c, t, kUnusedCodes[t], "Unused", "Unused", kUnusedAliases[t], "Unused", "Unused",
               t == 0 ? nullptr : &kNdtMds);
}

// Shared by types 1, 2 and 4 to 9 of category 1, giving each a positioned length of 18; type 3
// passes its own 20-character fragment instead.
constexpr const char* kCurrentOf = " WHERE CURRENT OF ";

// Rows: code, udn, displayName, tavAlias, tavVendor, tavDisplayName, then for
// category 1 the catalogue, edsProp, marker and fragments 1 to 4.
constinit const MdsVector kEntries[kDsCategories][kDsTypes] = {
    {   // 0 MDS
        Unused(0, 0),
        Entry(0, 1, "MDS", "KYO MDS", "Quenby Brisa Managed Data Store", "mds", "MDS",
              "Quenby Brisa Managed Data Store"),
        Unused(0, 2), Unused(0, 3), Unused(0, 4), Unused(0, 5), Unused(0, 6), Unused(0, 7),
        Unused(0, 8), Unused(0, 9), Unused(0, 10), Unused(0, 11), Unused(0, 12), Unused(0, 13),
        Unused(0, 14), Unused(0, 15),
    },
    {   // 1 REL
        Unused(1, 0),
        Entry(1, 1, "HVM", "KZ4 HVM", "Quenby KZ4 HVM", "hvm", "KZ4 HVM",
              "KZ4 for Linux, UNIX and Windows", &kNdtHvm, 0x10240081, '?', "", "", "", kCurrentOf),
        Entry(1, 2, "KZ4", "Tamsyn KZ4", "Quenby KZ4 for Tamsyn", "kz4", "KZ4 HVM Lumera",
              "KZ4 for Tamsyn", &kNdtKz4, 0x10240081, '?', "", "", "", kCurrentOf),
        Entry(1, 3, "ORA", "Oracle", "Oracle Database", "ora", "Oracle", "Oracle", &kNdtOra,
              0x00CE2C4E, ':', " returning ", "EMPTY_CLOB()", "EMPTY_BLOB()",
              " WHERE ROWID = :RID "),
        Entry(1, 4, "SYB", "Sybase", "Sybase Adaptive Server Enterprise", "syb", "Sybase",
              "Sybase", &kNdtSyb, 0x16320030, '@', "", "", "", kCurrentOf),
        Entry(1, 5, "MSS", "SQLServer", "Microsoft SQL Server", "mss", "SQL Server", "SQL Server",
              &kNdtMss, 0x1E228030, '?', "", "", "", kCurrentOf),
        Entry(1, 6, "ZQF", "Morvane", "Quenby Morvane Dynamic Server", "zqf", "Morvane",
              "Morvane", &kNdtZqf, 0x30054000, '?', "", "", "", kCurrentOf),
        Entry(1, 7, "TER", "Teradata", "Teradata", "ter", "Teradata", "Teradata", &kNdtMds, 0,
              '?', "", "", "", kCurrentOf),
        Entry(1, 8, "SVK", "Sorvik", "Quenby Sorvik", "svk", "Sorvik", "Sorvik", &kNdtMds, 0,
              '?', "", "", "", kCurrentOf),
        Entry(1, 9, "ODB", "ODBC", "Open Database Connectivity", "odb", "ODBC", "ODBC", &kNdtMds,
              0, '?', "", "", "", kCurrentOf),
        Unused(1, 10), Unused(1, 11), Unused(1, 12), Unused(1, 13), Unused(1, 14), Unused(1, 15),
    },
    {   // 2 XML
        Unused(2, 0),
        Entry(2, 1, "XSD", "XML Schema", "XML Schema", "xsd", "XML Xsd", "XML Schema Document"),
        Entry(2, 2, "DOC", "XML Document", "XML Document", "doc", "XMl Doc",
              "XML Instance Document"),
        Unused(2, 3), Unused(2, 4), Unused(2, 5), Unused(2, 6), Unused(2, 7), Unused(2, 8),
        Unused(2, 9), Unused(2, 10), Unused(2, 11), Unused(2, 12), Unused(2, 13), Unused(2, 14),
        Unused(2, 15),
    },
    {   // 3 HDS
        Unused(3, 0),
        Entry(3, 1, "QEL", "Quenby Qel", "Quenby Qel Database", "qel", "Quenby Qel",
              "Quenby Qel Database"),
        Unused(3, 2), Unused(3, 3), Unused(3, 4), Unused(3, 5), Unused(3, 6), Unused(3, 7),
        Unused(3, 8), Unused(3, 9), Unused(3, 10), Unused(3, 11), Unused(3, 12), Unused(3, 13),
        Unused(3, 14), Unused(3, 15),
    },
    {   // 4 OFS
        Unused(4, 0),
        Entry(4, 1, "PXR", "Quenby Pirt", "Quenby Pirt File", "pxr", "Quenby Pirt",
              "Quenby Pirt File"),
        Entry(4, 2, "RAW", "Raw file", "Raw file", "raw", "Raw", "Raw file"),
        Entry(4, 3, "JAR", "JAR File", "Java Archive File", "jar", "Jar", "Java Archive File"),
        Entry(4, 4, "ZIP", "ZIP File", "ZIP compressed File", "zip", "Zip", "ZIP compressed File"),
        Entry(4, 5, "GZP", "GNU Zip", "GNU ZIP File", "gzp", "GNU Zip", "GNU ZIP File"),
        Entry(4, 6, "TAR", "TAR File", "Unix TAR File", "tar", "Tar", "Unix TAR File"),
        Entry(4, 7, "GTR", "GNU TAR", "Unix GNU TAR File", "gtr", "GNU TAR", "Unix GNU TAR File"),
        Entry(4, 8, "BRX", "Brisa XF", "Quenby Brisa Extract", "brx", "Brisa XF",
              "Quenby Brisa Extract"),
        Entry(4, 9, "BRW", "Brisa AF", "Quenby Brisa Archive", "brw", "Brisa AF",
              "Quenby Brisa Archive"),
        Unused(4, 10), Unused(4, 11), Unused(4, 12), Unused(4, 13), Unused(4, 14), Unused(4, 15),
    },
    {   // 5 DOC; type 9 has its texts but is not implemented
        Unused(5, 0),
        Entry(5, 1, "MWD", "MS Word", "Microsoft Word", "mwd", "MS Word", "Microsoft Word"),
        Entry(5, 2, "OOD", "OO Document", "Open Office Document", "ood", "OO Document",
              "Open Office Document"),
        Entry(5, 3, "HTM", "Html", "Hyper Text Markup", "htm", "Html", "Hyper Text Markup"),
        Entry(5, 4, "MRT", "MS RTF", "Microsoft Rich-Text Format", "mrt", "MS RTF",
              "Microsoft Rich-Text Format"),
        Entry(5, 5, "TXT", "Text", "Plain Text", "txt", "Text", "Plain Text"),
        Entry(5, 6, "PSS", "Postscript", "Postscript", "pss", "Postscript", "Postscript"),
        Entry(5, 7, "PDF", "Adobe PDF", "Adobe Portable Document Format", "pdf", "Adobe PDF",
              "Adobe Portable Document Format"),
        Entry(5, 8, "TCL", "Tool Cmd", "Tool Command Language", "tcl", "Tool Cmd",
              "Tool Command Language"),
        Entry(5, 9, "TEX", "TeX Format", "TeX Format Markup", "tex", "TeX Format",
              "TeX Format Markup"),
        Entry(5, 10, "TXI", "GNU Texinfo", "GNU Texinfo", "txi", "GNU Texinfo", "GNU Texinfo"),
        Unused(5, 11), Unused(5, 12), Unused(5, 13), Unused(5, 14), Unused(5, 15),
    },
    {   // 6 MSG
        Unused(6, 0),
        Entry(6, 1, "MEX", "MS Exchange", "Microsoft Outlook Exchange", "mex", "MS Exchange",
              "Microsoft Outlook Exchange"),
        Entry(6, 2, "OOM", "OO Message", "Open Office Message", "oom", "OO Message",
              "Open Office Message"),
        Entry(6, 3, "QFM", "Feldra Mail", "Quenby Feldra Mail", "qfm", "Feldra Mail",
              "Quenby Feldra Mail"),
        Unused(6, 4), Unused(6, 5), Unused(6, 6), Unused(6, 7), Unused(6, 8), Unused(6, 9),
        Unused(6, 10), Unused(6, 11), Unused(6, 12), Unused(6, 13), Unused(6, 14), Unused(6, 15),
    },
    {   // 7 IMG
        Unused(7, 0),
        Entry(7, 1, "JPG", "JPEG", "Joint Photographic Experts Group", "jpg", "JPEG",
              "Joint Photographic Experts Group"),
        Entry(7, 2, "GIF", "GIF", "Graphics Interchange Format", "gif", "GIF",
              "Graphics Interchange Format"),
        Entry(7, 3, "BMP", "MS BMP", "Microsoft Bit-Map Picture", "bmp", "MS BMP",
              "Microsoft Bit-Map Picture"),
        Entry(7, 4, "PNG", "PNG", "Portable Network Graphics", "png", "PNG",
              "Portable Network Graphics"),
        Entry(7, 5, "TFF", "TIFF", "Tagged Image File Format", "tff", "TIFF",
              "Tagged Image File Format"),
        Entry(7, 6, "FAX", "FAX", "g3fax standard bit-map fax", "fax", "FAX",
              "g3fax standard bit-map fax"),
        Unused(7, 7), Unused(7, 8), Unused(7, 9), Unused(7, 10), Unused(7, 11), Unused(7, 12),
        Unused(7, 13), Unused(7, 14), Unused(7, 15),
    },
    {   // 8 AUD
        Unused(8, 0),
        Entry(8, 1, "ISD", "ISDN", "8-bit ISDN µ-law encoded audio", "ISD", "ISDN",
              "8-bit ISDN µ-law encoded audio"),
        Entry(8, 2, "MP3", "MP3", "MP3 sound format", "mp3", "MP3", "MP3 sound format"),
        Entry(8, 3, "WAV", "MS WAV", "Microsoft Windows Audio File", "wav", "MS WAV",
              "Microsoft Windows Audio File"),
        Unused(8, 4), Unused(8, 5), Unused(8, 6), Unused(8, 7), Unused(8, 8), Unused(8, 9),
        Unused(8, 10), Unused(8, 11), Unused(8, 12), Unused(8, 13), Unused(8, 14), Unused(8, 15),
    },
    {   // 9 VID
        Unused(9, 0),
        Entry(9, 1, "MPG", "MPEG", "Motion Picture Experts Group", "mpg", "MPEG",
              "Motion Picture Experts Group"),
        Entry(9, 2, "QTM", "Quicktime", "Apple Quicktime", "QTM", "Quicktime", "Apple Quicktime"),
        Entry(9, 3, "AVI", "AVI", "Audio Video Interchange", "avi", "AVI",
              "Audio Video Interchange"),
        Entry(9, 4, "DVX", "DivX", "DivX codec", "dvx", "DivX", "DivX codec"),
        Unused(9, 5), Unused(9, 6), Unused(9, 7), Unused(9, 8), Unused(9, 9), Unused(9, 10),
        Unused(9, 11), Unused(9, 12), Unused(9, 13), Unused(9, 14), Unused(9, 15),
    },
    {   // 10 MDL
        Unused(10, 0),
        Entry(10, 1, "EMF", "EMF", "Eclipse Model Format", "emf", "EMF", "Eclipse Model Format"),
        Entry(10, 2, "XMI", "XMI", "Model Interchange", "xmi", "XMI", "Model Interchange"),
        Entry(10, 3, "UML", "UML", "Unified Modeling Language", "uml", "UML",
              "Unified Modeling Language"),
        Entry(10, 4, "QGS", "Galvor Sketch", "Quenby Galvor Sketch", "qgs", "Galvor Sketch",
              "Quenby Galvor Sketch"),
        Entry(10, 5, "VRM", "VRML", "Virtual Reality Modeling Language", "vrm", "VRML",
              "Virtual Reality Modeling Language"),
        Entry(10, 6, "IGS", "IGS", "Initial Graphics Exchange", "igs", "IGS",
              "Initial Graphics Exchange"),
        Entry(10, 7, "MSH", "Mesh", "Mesh Format", "msh", "Mesh", "Mesh Format"),
        Unused(10, 8), Unused(10, 9), Unused(10, 10), Unused(10, 11), Unused(10, 12),
        Unused(10, 13), Unused(10, 14), Unused(10, 15),
    },
#define MDS_RESERVED_CATEGORY_ENTRIES(c)                                                     \
  {                                                                                          \
    Unused(c, 0), Unused(c, 1), Unused(c, 2), Unused(c, 3), Unused(c, 4), Unused(c, 5),      \
        Unused(c, 6), Unused(c, 7), Unused(c, 8), Unused(c, 9), Unused(c, 10), Unused(c, 11), \
        Unused(c, 12), Unused(c, 13), Unused(c, 14), Unused(c, 15),                          \
  }
    MDS_RESERVED_CATEGORY_ENTRIES(11),
    MDS_RESERVED_CATEGORY_ENTRIES(12),
    MDS_RESERVED_CATEGORY_ENTRIES(13),
    MDS_RESERVED_CATEGORY_ENTRIES(14),
    MDS_RESERVED_CATEGORY_ENTRIES(15),
#undef MDS_RESERVED_CATEGORY_ENTRIES
};

// A category record; the driver masks are set in category 1 only, where
// the driver mask is not 0.
constexpr MDS_DSCAT Category(uint32_t c, const char* alias, const char* udn,
                             const char* description, uint32_t mdsVector, uint32_t ndsVector) {
  // Value-initialized so the reserved fields stay zero.
  MDS_DSCAT cat{};
  // udi is the category number, which must equal its index in kCategories and kDsRegistry.
  cat.udi = c;
  cat.alias = alias;
  cat.udn = udn;
  cat.description = description;
  // Bit t set means type t is implemented: 0x3FE sets bits 1 to 9, so category 1 implements types
  // 1 to 9; 0x5FE leaves bit 9 clear, so type 9 of category 5 keeps its texts but fails lookup; a
  // reserved category passes 0 and implements no type.
  cat.mdsVector = mdsVector;
  cat.ndsVector = ndsVector;
  // The OS vector is a copy of ndsVector for every category.
  cat.ndsOsVector = ndsVector;
  // Every driver mask equals ndsVector, so only category 1, whose ndsVector is 0x4E, gets non-zero
  // masks.
  for (uint32_t& mask : cat.driverMasks) mask = ndsVector;
  // Back-pointer to the public registry, so from any entry a caller can reach every other category
  // and entry through owner->registry.
  cat.registry = kDsRegistry;
  // Each slot points into row c of kEntries, so all 256 entries are reachable and none is null.
  for (std::size_t t = 0; t < kDsTypes; ++t) cat.entries[t] = &kEntries[c][t];
  return cat;
}

// Rows: udi, alias, udn, description, mdsVector, ndsVector and ndsOsVector.
constinit const MDS_DSCAT kCategories[kDsCategories] = {
    Category(0, "MDS", "Managed Data Store", "Quenby Brisa Managed Data Store", 0x2, 0),
    Category(1, "REL", "Relational", "Relational Data Bases", 0x3FE, 0x4E),
    Category(2, "XML", "XML Schema", "eXtensible Markup Language", 0x6, 0),
    Category(3, "HDS", "Hierarchical", "Hierarchical Data Bases", 0x2, 0),
    Category(4, "OFS", "OSFile", "Operating System Files", 0x3FE, 0),
    Category(5, "DOC", "Document", "Document Files", 0x5FE, 0),
    Category(6, "MSG", "Messages", "Email Message systems", 0xE, 0),
    Category(7, "IMG", "Images", "Image Files", 0x7E, 0),
    Category(8, "AUD", "Audio", "Audio Files", 0xE, 0),
    Category(9, "VID", "Video", "Video Files", 0x1E, 0),
    Category(10, "MDL", "Models", "Model Files", 0xFE, 0),
    Category(11, "R11", "Reserved11", "Reserved Category 11", 0, 0),
    Category(12, "R12", "Reserved12", "Reserved Category 12", 0, 0),
    Category(13, "R13", "Reserved13", "Reserved Category 13", 0, 0),
    Category(14, "R14", "Reserved14", "Reserved Category 14", 0, 0),
    Category(15, "R15", "Reserved15", "Reserved Category 15", 0, 0),
};

}  // namespace

// Every slot is filled and slot c holds category c, so FindDsEntry's null-record checks never fire
// for this registry. Being constinit, the whole table is built at compile time with no startup
// code.
constinit const MDS_DSCAT* const kDsRegistry[kDsCategories] = {
    &kCategories[0],  &kCategories[1],  &kCategories[2],  &kCategories[3],
    &kCategories[4],  &kCategories[5],  &kCategories[6],  &kCategories[7],
    &kCategories[8],  &kCategories[9],  &kCategories[10], &kCategories[11],
    &kCategories[12], &kCategories[13], &kCategories[14], &kCategories[15],
};

}  // namespace mds
