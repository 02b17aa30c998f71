// The main road, as far as it is built: what ./run.sh shows.
//
// A driver's first steps against libkyoc0103.so: bind a services vector
// through the library's one imported name, then reach the services through
// the vector's slots: character-set conversion, opaque tokens, SHA-256 and the
// process clock, and the feedback record's message lines when a request fails.
// Then the store bridge's first steps: the version word, a store instance
// created in a new temporary location, ended, opened again with only its
// mode and location (the rest read back from its records), and discarded;
// the managed store's administration: an instance, a container, a table
// and a table set (store_road.cpp); and its rows: inserted, read, changed at
// a cursor and read again after a reopen (data_road.cpp).
//
// The one argument, when given, is the number of rows (100,000 without it).
#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "examples/data_road.h"
#include "examples/store_road.h"
#include "mds/instance/mds_initialize.h"
#include "mds/storage/ctl_dsc.h"
#include "spi/icu_records.h"
#include "spi/services_bind.h"
#include "spi/token.h"

namespace {

MDS_FEEDBACK g_fb = [] {
  MDS_FEEDBACK fb{};
  fb.FMTID = MDS_FEEDBACK_FMTID;
  return fb;
}();

void Check(const char* step, int32_t rc) {
  if (rc < 2) return;
  std::printf("%s failed: %s\n", step, g_fb.MdsTxt);
  std::exit(1);
}

std::string Hex(const void* data, std::size_t n) {
  std::string out;
  char two[3];
  for (std::size_t i = 0; i < n; ++i) {
    std::snprintf(two, sizeof two, "%02X", static_cast<const unsigned char*>(data)[i]);
    out += two;
  }
  return out;
}

// One text from one character set into another through the pivot slot.
std::string Convert(MDS_SPI_DSC* dsc, const char* fromName, const char* toName,
                    const std::string& text) {
  const SPI_SLOTS& s = dsc->Slots;
  MDS_SPI_ICSR* fromSet = nullptr;
  MDS_SPI_ICSR* toSet = nullptr;
  Check("open character set", s.Spi_Icu_OpenCharset(dsc, fromName, &fromSet, &g_fb, 0));
  Check("open character set", s.Spi_Icu_OpenCharset(dsc, toName, &toSet, &g_fb, 0));

  MDS_SPI_ICPC req{};
  req.FMTID = MDS_SPI_ICPC_FMTID;
  Check("open converter", s.Spi_Icu_OpenConverter(dsc, fromSet, &req.pFromCvtr, &g_fb, 0));
  Check("open converter", s.Spi_Icu_OpenConverter(dsc, toSet, &req.pToCvtr, &g_fb, 0));
  std::string out(4 * text.size() + 8, '\0');
  req.pSource = text.data();
  req.SourceLen = static_cast<int32_t>(text.size());
  req.pSourceLimit = text.data() + text.size();
  req.pTarget = out.data();
  req.TargetCap = static_cast<int32_t>(out.size());
  req.pTargetLimit = out.data() + out.size();
  Check("convert", s.Spi_Icu_MbdsToMbds(dsc, &req, &g_fb));
  out.resize(static_cast<std::size_t>(req.ResultLen));
  s.Spi_Icu_CloseConverter(dsc, req.pFromCvtr, &g_fb, 0);
  s.Spi_Icu_CloseConverter(dsc, req.pToCvtr, &g_fb, 0);
  return out;
}

std::vector<std::string> FilesIn(const std::string& directory) {
  std::vector<std::string> names;
  if (DIR* dir = opendir(directory.c_str())) {
    while (const dirent* e = readdir(dir)) {
      if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) {
        names.emplace_back(e->d_name);
      }
    }
    closedir(dir);
  }
  return names;
}

MDS_CTL_HDL* StartInstance(const std::string& uri) {
  MDS_CTL_HDL* hdl = nullptr;
  Check("initialize",
        MDS_Initialize(&hdl, static_cast<int16_t>(uri.size()), uri.data(), &g_fb, 0));
  return hdl;
}

int32_t Terminate(MDS_CTL_HDL* hdl, uint32_t mode) {
  auto terminate = reinterpret_cast<PFN_Mds_Terminate>(hdl->slots[MDS_CTL_SLOT_TERMINATE]);
  return terminate(hdl, &g_fb, mode);
}

const char* ModeName(uint8_t mode) {
  switch (mode) {
    case CTL_MODE_VIRTUAL: return "virtual";
    case CTL_MODE_PRIVATE: return "private";
    case CTL_MODE_SHARED: return "shared";
  }
  return "?";
}

void StoreInstance() {
  const uint32_t version = MDS_QueryVR();
  std::printf("MDS_QueryVR: version %u, release %u\n", version >> 16, version & 0xFFFF);

  char pattern[] = "/tmp/kyo-road-XXXXXX";
  if (mkdtemp(pattern) == nullptr) {
    std::printf("no temporary location\n");
    std::exit(1);
  }
  const std::string location = std::string(pattern) + "/";
  const std::string create =
      "mdscre=prv;loc=" + location + ";onm=road-agent;lnm=road-store;opt=dsk;frm=sec;";
  std::printf("create: %s\n", create.c_str());
  MDS_CTL_HDL* hdl = StartInstance(create);
  std::printf("created: %zu files in %s\n", FilesIn(location).size(), location.c_str());
  Check("terminate", Terminate(hdl, 0));
  std::printf("terminated\n");

  const std::string open = "mdsacc=prv;loc=" + location + ";";
  std::printf("open:   %s\n", open.c_str());
  hdl = StartInstance(open);
  // The instance block is read here only to show what came back from the
  // store's records; callers see the handle.
  const CTL_DSC& ctl = *hdl->owner;
  std::printf("read back: logical name \"%s\", owner \"%s\", directory %s\n", hdl->logicalName,
              hdl->ownerName, hdl->directory);
  std::printf("           mode %s, secured format %s, small cache %s\n", ModeName(ctl.mode),
              (ctl.flags & CTL_SECURED) != 0 ? "yes" : "no",
              (ctl.flags & CTL_SMALL_DISK) != 0 ? "yes" : "no");

  MDS_CTL_HDL* second = nullptr;
  MDS_Initialize(&second, static_cast<int16_t>(open.size()), open.data(), &g_fb, 0);
  std::printf("a second opener meanwhile: %s\n", g_fb.MdsTxt);

  Check("discard", Terminate(hdl, 0xDEADDEAD));
  std::printf("discarded: %zu files left\n", FilesIn(location).size());
  rmdir(pattern);
}

}  // namespace

int main(int argc, char** argv) {
  uint32_t rows = 100000;
  if (argc > 1) {
    char* end = nullptr;
    const unsigned long n = std::strtoul(argv[1], &end, 10);
    if (*end != '\0' || n == 0 || n > 10000000) {
      std::printf("usage: %s [rows, 1 to 10000000]\n", argv[0]);
      return 2;
    }
    rows = static_cast<uint32_t>(n);
  }

  std::printf("== bind a services vector as the SQL Server driver does ==\n");
  MDS_SPI_DSC* dsc = nullptr;
  Check("bind", MDS_Spi_Bind(&dsc, 0x01050400, nullptr, &g_fb, 0));
  std::printf("vector bound: state %u, requester kind %u, byte-order mark 0x%02X, %u-bit\n",
              dsc->State, dsc->ReqKind, dsc->BoMark, dsc->PtrBits);
  std::printf("standard character sets: %s, %s, %s, %s\n", dsc->pCsOspd->Name,
              dsc->pCsUtf8->Name, dsc->pCsUtf16BE->Name, dsc->pCsUtf16LE->Name);
  const SPI_SLOTS& s = dsc->Slots;

  std::printf("\n== convert a text between character sets ==\n");
  const std::string utf8 = "Gr\xC3\xBC\xC3\x9F" "e, caf\xC3\xA9 \xE2\x82\xAC" "5";
  const std::string cp1252 = Convert(dsc, "UTF-8", "windows-1252", utf8);
  const std::string back = Convert(dsc, "windows-1252", "UTF-8", cp1252);
  std::printf("UTF-8        %s (%zu bytes)\n", Hex(utf8.data(), utf8.size()).c_str(), utf8.size());
  std::printf("windows-1252 %s (%zu bytes)\n", Hex(cp1252.data(), cp1252.size()).c_str(),
              cp1252.size());
  std::printf("round trip   %s\n", back == utf8 ? "identical" : "DIFFERENT");

  std::printf("\n== opaque tokens ==\n");
  SPI_TOKEN token = 0;
  SPI_TOK_ELE* element = nullptr;
  SPI_TOK_ELE* resolved = nullptr;
  Check("acquire", s.Spi_Tok_Acquire(dsc, &token, SPI_TOKCLS_NCON, &element, &g_fb));
  element->User = reinterpret_cast<uintptr_t>(&g_fb);
  Check("resolve", s.Spi_Tok_Resolve(dsc, token, SPI_TOKCLS_NCON, &resolved, &g_fb, 0));
  std::printf("token %08X resolves to its block: %s\n", token,
              resolved->User == reinterpret_cast<uintptr_t>(&g_fb) ? "yes" : "no");
  Check("release", s.Spi_Tok_Release(dsc, token, SPI_TOKCLS_NCON, element, &g_fb));
  const int32_t stale = s.Spi_Tok_Resolve(dsc, token, SPI_TOKCLS_NCON, &resolved, &g_fb, 0);
  std::printf("after release it is refused with %d (detail \"%s\")\n", stale, g_fb.MdsWrn);

  std::printf("\n== SHA-256 and the process clock ==\n");
  uint8_t digest[32];
  s.Spi_Sha256(dsc, 3, digest, "abc");
  std::printf("SHA-256(\"abc\") = %s\n", Hex(digest, sizeof digest).c_str());
  uint8_t stamp[8];
  Check("timestamp", s.Eos_GetTimestamp(stamp, &g_fb));
  std::printf("timestamp      = %s\n", Hex(stamp, sizeof stamp).c_str());

  std::printf("\n== failures come back with their message lines ==\n");
  MDS_SPI_DSC* none = nullptr;
  MDS_Spi_Bind(&none, 0x00010800, nullptr, &g_fb, 0);
  std::printf("bind with requester kind 8: %s\n", g_fb.MdsTxt);
  MDS_SPI_ICSR* unknown = nullptr;
  s.Spi_Icu_OpenCharset(dsc, "no-such-charset", &unknown, &g_fb, 0);
  std::printf("unknown character set:      %s\n", g_fb.MdsTxt);

  Check("unbind", s.Spi_Unbind(dsc, &g_fb));
  std::printf("\nvector unbound\n");

  std::printf("\n== a store instance: create, end, open again, discard ==\n");
  StoreInstance();

  std::printf("\n== the managed store: a container, a table and a table set ==\n");
  if (WalkTheStore() != 0) return 1;

  std::printf("\n== the managed store's rows: insert, read, change at the cursor, reopen ==\n");
  return WalkTheRows(rows);
}
