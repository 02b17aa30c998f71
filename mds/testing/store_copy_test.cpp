// A copy of a store is a store of its own: what the copy adds to its
// directory, and the rows it writes, stay in the copy, and a discard of the
// copy leaves the original whole. The directory and the table sets' folders
// the records name lay inside the original's location when the store was
// made, so the copy reads them at the same places below its own location.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "mds/admin/adm_container.h"
#include "mds/admin/adm_table.h"
#include "mds/admin/adm_table_set.h"
#include "mds/directory/dir_files.h"
#include "mds/instance/instance_testing.h"
#include "mds/storage/region_memory.h"
#include "mds/testing/child_process.h"
#include "mds/testing/doc_store.h"
#include "mds/testing/scratch_instance.h"
#include "mds/testing/store_check.h"
#include "mds/testing/store_files.h"
#include "mds/testing/table_input.h"

namespace mds::testing {
namespace {

using mds::instance::testing::OpenUri;
using mds::instance::testing::Start;
using mds::instance::testing::Terminate;

bool HasContainer(MDS_CTL_HDL* hdl, std::string_view name) {
  MDS_EXT_CTNREF ref{};
  std::memcpy(ref.name, name.data(), name.size());
  ref.nameLength = static_cast<uint16_t>(name.size());
  MDS_MCTN* description = nullptr;
  MDS_FEEDBACK fb = NewFeedback();
  const int32_t rc = AdmDscCtn(hdl, &ref, &description, &fb, 0);
  std::free(description);
  return rc < 2;
}

// A scratch root with the original's location made in it and the copy's
// place beside it.
struct OriginalAndCopy {
  ScratchLocation root;
  std::string original = root.path() + "a/";
  std::string copy = root.path() + "b/";
  OriginalAndCopy() { std::filesystem::create_directory(original); }
};

// A second table, NOTES, with its table set in the container DOCS, whose
// location the records name as the original's.
std::string AddNotesTableSet(MDS_CTL_HDL* hdl) {
  TableSketch notes = Table("S", "NOTES", {{"ID", "INTEGER"}, {"TEXT", "VARCHAR", 20}});
  notes.key = KeySketch{"PK_NOTES", {1}};
  auto input = MakeCreateInput(notes);
  MDS_FEEDBACK fb = NewFeedback();
  if (int32_t rc = AdmCreTbl(hdl, input.get(), &fb, 0); rc >= 2) {
    return "table create: " + std::to_string(rc) + " " + fb.MdsTxt;
  }
  MDS_INP_CTS cts{};
  const std::string_view container = DocStore::ContainerName();
  cts.container.nameLength = static_cast<uint16_t>(container.size());
  std::memcpy(cts.container.name, container.data(), container.size());
  FillTableRef(&cts.table, 0x01, "S", "NOTES", 1);
  cts.dsVersion = 1;
  cts.charsetLength = 5;
  std::memcpy(cts.charset, "UTF-8", 5);
  if (int32_t rc = AdmAddCTS(hdl, &cts, &fb, 0); rc >= 2) {
    return "table-set create: " + std::to_string(rc) + " " + fb.MdsTxt;
  }
  return "";
}

TEST(StoreCopy, ACopyWritesToItsOwnDirectoryAndItsDiscardLeavesTheOriginal) {
  for (const char* mode : {"prv", "shr"}) {
    SCOPED_TRACE(mode);
    const CheckOpen how{mode, ""};
    const OriginalAndCopy places;
    const std::string& original = places.original;
    const std::string& copy = places.copy;
    ASSERT_EQ(DocStore::Create(original, how), "");
    CopyStore(original, copy);

    MDS_FEEDBACK fb = NewFeedback();
    MDS_CTL_HDL* hdl = nullptr;
    ASSERT_EQ(Start(OpenUri(mode, copy), &hdl, &fb), MDS_RET_OK) << fb.MdsTxt;
    MDS_INP_CTN input{};
    std::memcpy(input.name.name, "C2", 2);
    input.name.nameLength = 2;
    EXPECT_EQ(AdmCreCtn(hdl, &input, &fb, 0), MDS_RET_OK) << fb.MdsTxt;
    EXPECT_EQ(Terminate(hdl, &fb), MDS_RET_OK);

    ASSERT_EQ(Start(OpenUri(mode, original), &hdl, &fb), MDS_RET_OK) << fb.MdsTxt;
    EXPECT_FALSE(HasContainer(hdl, "C2")) << "the copy wrote to the original's directory";
    EXPECT_TRUE(HasContainer(hdl, "DOCS"));
    EXPECT_EQ(Terminate(hdl, &fb), MDS_RET_OK) << fb.MdsTxt;

    ASSERT_EQ(Start(OpenUri(mode, copy), &hdl, &fb), MDS_RET_OK) << fb.MdsTxt;
    EXPECT_TRUE(HasContainer(hdl, "C2"));
    EXPECT_EQ(Terminate(hdl, &fb, MDS_MODE_DISCARD), MDS_RET_OK) << fb.MdsTxt;
    // The copy's own files go, the table set's among them.
    for (const auto& entry : std::filesystem::directory_iterator(copy)) {
      EXPECT_NE(entry.path().extension(), ".mds") << entry.path() << " stayed";
    }
    const StoreCheck check = CheckStore(original, how);
    EXPECT_TRUE(check.ok()) << check.Summary();
    EXPECT_EQ(check.tables, 1u);
  }
}

TEST(StoreCopy, RowsWrittenThroughACopyStayInTheCopy) {
  for (const char* mode : {"prv", "shr"}) {
    SCOPED_TRACE(mode);
    const CheckOpen how{mode, ""};
    const OriginalAndCopy places;
    const std::string& original = places.original;
    const std::string& copy = places.copy;
    ASSERT_EQ(DocStore::Create(original, how), "");
    {
      DocStore store;
      ASSERT_EQ(store.Open(original, how), "");
      ASSERT_EQ(store.Begin(), MDS_RET_OK);
      for (int32_t id = 1; id <= 3; ++id) {
        ASSERT_EQ(store.Insert({.id = id, .name = "a", .lobNull = id != 2, .lobLength = 9000,
                                .lobSeed = 5}),
                  MDS_RET_OK)
            << store.feedback().MdsTxt;
      }
      ASSERT_EQ(store.Commit(), MDS_RET_OK);
      ASSERT_EQ(store.Close(), "");
    }
    CopyStore(original, copy);
    const std::map<std::string, std::string> before = FilesIn(original);

    {
      DocStore store;
      ASSERT_EQ(store.Open(copy, how), "");
      ASSERT_EQ(store.Begin(), MDS_RET_OK);
      ASSERT_EQ(store.Delete(1), MDS_RET_OK) << store.feedback().MdsTxt;
      for (int32_t id = 10; id <= 12; ++id) {
        ASSERT_EQ(store.Insert({.id = id, .name = "b", .lobNull = false, .lobLength = 70000,
                                .lobSeed = 7}),
                  MDS_RET_OK)
            << store.feedback().MdsTxt;
      }
      ASSERT_EQ(store.Commit(), MDS_RET_OK);
      ASSERT_EQ(store.Close(), "");
    }
    // A new table set in the container the original made: its files go
    // into the copy as well.
    MDS_FEEDBACK fb = NewFeedback();
    MDS_CTL_HDL* hdl = nullptr;
    ASSERT_EQ(Start(OpenUri(mode, copy), &hdl, &fb), MDS_RET_OK) << fb.MdsTxt;
    EXPECT_EQ(AddNotesTableSet(hdl), "");
    EXPECT_EQ(Terminate(hdl, &fb), MDS_RET_OK) << fb.MdsTxt;
    EXPECT_TRUE(FilesIn(original) == before) << "the copy wrote to the original's files";

    {
      DocStore store;
      ASSERT_EQ(store.Open(original, how), "");
      std::string error;
      const std::map<int32_t, StoredDoc> rows = store.ReadAll(&error);
      EXPECT_EQ(error, "");
      std::vector<int32_t> ids;
      for (const auto& [id, row] : rows) ids.push_back(id);
      EXPECT_EQ(ids, (std::vector<int32_t>{1, 2, 3}));
      EXPECT_EQ(store.Close(), "");
    }
    const StoreCheck checkOriginal = CheckStore(original, how);
    EXPECT_TRUE(checkOriginal.ok()) << checkOriginal.Summary();
    EXPECT_EQ(checkOriginal.tables, 1u);
    EXPECT_EQ(checkOriginal.rows, 3u);
    const StoreCheck checkCopy = CheckStore(copy, how);
    EXPECT_TRUE(checkCopy.ok()) << checkCopy.Summary();
    EXPECT_EQ(checkCopy.tables, 2u);
    EXPECT_EQ(checkCopy.rows, 5u);

    // The copy's discard takes the copy's table sets, the new one among
    // them, and leaves every file of the original as it was.
    const std::map<std::string, std::string> beforeDiscard = FilesIn(original);
    ASSERT_EQ(Start(OpenUri(mode, copy), &hdl, &fb), MDS_RET_OK) << fb.MdsTxt;
    EXPECT_EQ(Terminate(hdl, &fb, MDS_MODE_DISCARD), MDS_RET_OK) << fb.MdsTxt;
    for (const auto& entry : std::filesystem::directory_iterator(copy)) {
      EXPECT_NE(entry.path().extension(), ".mds") << entry.path() << " stayed";
    }
    EXPECT_TRUE(FilesIn(original) == beforeDiscard) << "the copy's discard touched the original";
    const StoreCheck checkAfter = CheckStore(original, how);
    EXPECT_TRUE(checkAfter.ok()) << checkAfter.Summary();
    EXPECT_EQ(checkAfter.rows, 3u);
  }
}

// A copy that lacks a file or a folder of the original is a store that
// lacks it: its open is refused with the code of the missing file, which
// it names, and nothing of the original is read or written in its place.
TEST(StoreCopy, ACopyThatLacksAFileIsRefusedAndTheOriginalStaysAsItWas) {
  struct Lack {
    std::string path;  // below the copy's location
    std::string named;  // what the refusal names
  };
  std::vector<Lack> lacks;
  for (const auto& file : mds::directory::kDirFiles) {
    lacks.push_back({std::string(file.name), std::string(file.name)});
  }
  // The table set's files lie in a folder of the location of their own.
  lacks.push_back({"data/", "r00.mds"});
  for (const char* mode : {"prv", "shr"}) {
    SCOPED_TRACE(mode);
    const CheckOpen how{mode, ""};
    const OriginalAndCopy places;
    const std::string& original = places.original;
    std::filesystem::create_directory(original + "data");
    ASSERT_EQ(DocStore::Create(original, how, original + "data/"), "");
    {
      DocStore store;
      ASSERT_EQ(store.Open(original, how), "");
      ASSERT_EQ(store.Begin(), MDS_RET_OK);
      ASSERT_EQ(store.Insert({.id = 1, .name = "a", .lobNull = false, .lobLength = 9000,
                              .lobSeed = 1}),
                MDS_RET_OK);
      ASSERT_EQ(store.Commit(), MDS_RET_OK);
      ASSERT_EQ(store.Close(), "");
    }
    const std::map<std::string, std::string> before = FilesIn(original);
    for (std::size_t i = 0; i < lacks.size(); ++i) {
      const Lack& lack = lacks[i];
      SCOPED_TRACE(lack.path);
      const std::string copy = places.root.path() + "copy-" + mode + std::to_string(i) + "/";
      CopyStore(original, copy);
      std::filesystem::remove_all(copy + lack.path);
      DocStore store;
      const std::string opened = store.Open(copy, how);
      EXPECT_NE(opened.find(lack.named), std::string::npos) << opened;
      EXPECT_TRUE(FilesIn(original) == before) << "the copy's open wrote to the original";
    }
  }
}

// A copy of a shared store taken while a process has it open (cp -a)
// holds the original's region file, which names its live segments: the
// copy's open and end make and remove regions of its own, and the
// original's holder goes on committing in the same segments.
TEST(StoreCopy, ACopyOfASharedStoreInUseLeavesTheOriginalsRegionsAlone) {
  const CheckOpen how{"shr", ""};
  const OriginalAndCopy places;
  const std::string& original = places.original;
  ASSERT_EQ(DocStore::Create(original, how), "");
  DocStore holder;  // the child's
  auto unit = [&holder](int32_t id) {
    if (holder.Begin() >= 2) return 2;
    if (holder.Insert({.id = id, .name = "h", .lobNull = true}) >= 2) return 3;
    return holder.Commit() >= 2 ? 4 : 0;
  };
  ChildHold hold(
      [&] {
        if (!holder.Open(original, how).empty()) return 1;
        return unit(1);
      },
      [&] {
        if (const int failed = unit(2); failed != 0) return failed;
        return holder.Close().empty() ? 0 : 5;
      });
  ASSERT_EQ(hold.started(), 0);
  const long base = mds::storage::RegionKeyBase(original.c_str());
  const std::vector<int> segments = mds::storage::RegionSegments(base);
  ASSERT_FALSE(segments.empty());

  // Opened as it was made, or as a private store.
  for (const char* mode : {"shr", "prv"}) {
    SCOPED_TRACE(mode);
    const std::string copy = places.root.path() + "copy-" + mode + "/";
    CopyStore(original, copy, /*regionFiles=*/true);
    DocStore store;
    ASSERT_EQ(store.Open(copy, {mode, ""}), "");
    EXPECT_EQ(store.Differs({{.id = 1, .name = "h", .lobNull = true}}), "");
    EXPECT_EQ(store.Close(), "");
  }
  EXPECT_EQ(mds::storage::RegionSegments(base), segments) << "the copy took the original's";
  EXPECT_EQ(hold.Release(), 0) << "the original's holder failed";
}

// A store whose directory or table-set folder was made outside its
// location: a copy of the location names the same folders, which are the
// original's. The copy's open is refused with the code of the first file
// it would read there, naming the folder, and no byte of the original (its
// location and the folder) changes. Once the original is gone, a copy
// whose directory is its own is the store that was moved, and the folder
// is its own.
TEST(StoreCopy, ACopyIsRefusedTheFoldersItsOriginalMadeOutsideItsLocation) {
  struct Outside {
    const char* name;
    bool directory;  // ddr= the outside folder
    bool tableSet;   // the container's files in the outside folder
    int32_t code;    // what the copy's open answers
  };
  const Outside cases[] = {
      {"directory", true, false, MDS_RET_DIRACTL},
      {"table set", false, true, MDS_RET_SSM_DBFOPN},
      {"both", true, true, MDS_RET_DIRACTL},
  };
  for (const Outside& c : cases) {
    for (const char* mode : {"prv", "shr"}) {
      SCOPED_TRACE(std::string(c.name) + " " + mode);
      const OriginalAndCopy places;
      const std::string outside = places.root.path() + "out/";
      std::filesystem::create_directory(outside);
      const std::string ddr = c.directory ? "ddr=" + outside + ";" : "";
      const CheckOpen create{mode, ddr};
      const CheckOpen how{mode, ""};
      ASSERT_EQ(DocStore::Create(places.original, create, c.tableSet ? outside : ""), "");
      {
        DocStore store;
        ASSERT_EQ(store.Open(places.original, how), "");
        ASSERT_EQ(store.Begin(), MDS_RET_OK);
        ASSERT_EQ(store.Insert({.id = 1, .name = "a", .lobNull = false, .lobLength = 9000,
                                .lobSeed = 1}),
                  MDS_RET_OK);
        ASSERT_EQ(store.Commit(), MDS_RET_OK);
        ASSERT_EQ(store.Close(), "");
      }
      CopyStore(places.original, places.copy);
      const std::map<std::string, std::string> original = FilesIn(places.original);
      const std::map<std::string, std::string> folder = FilesIn(outside);
      {
        DocStore store;
        const std::string opened = store.Open(places.copy, how);
        EXPECT_NE(opened.find("rc " + std::to_string(c.code) + " "), std::string::npos) << opened;
        EXPECT_NE(opened.find(outside + " is another store's"), std::string::npos) << opened;
      }
      EXPECT_TRUE(FilesIn(places.original) == original) << "the copy wrote to the original";
      EXPECT_TRUE(FilesIn(outside) == folder) << "the copy wrote to the original's folder";
      {
        DocStore store;
        ASSERT_EQ(store.Open(places.original, how), "");
        EXPECT_EQ(store.Differs({{.id = 1, .name = "a", .lobNull = false, .lobLength = 9000,
                                  .lobSeed = 1}}),
                  "");
        EXPECT_EQ(store.Close(), "");
      }
      if (c.directory) continue;
      std::filesystem::remove_all(places.original);
      DocStore store;
      ASSERT_EQ(store.Open(places.copy, how), "");
      EXPECT_EQ(store.Differs({{.id = 1, .name = "a", .lobNull = false, .lobLength = 9000,
                                .lobSeed = 1}}),
                "");
      EXPECT_EQ(store.Close(), "");
    }
  }
}

// The original opened where it was made, or through another spelling of
// its folder, reads and writes the folders its records name: its
// directory in a folder of its location, and a table set's folder in
// another store's location, which is no copy's place to read below its
// own location.
TEST(StoreCopy, TheOriginalOpenedThroughAnySpellingOfItsFolderKeepsItsRecordedFolders) {
  struct Spelling {
    const char* name;
    // The location to open, given the scratch root: the original is "a/".
    std::string (*location)(const std::string& root);
  };
  const Spelling spellings[] = {
      {"in place", [](const std::string& root) { return root + "a/"; }},
      {"symbolic link",
       [](const std::string& root) {
         std::filesystem::create_directory_symlink(root + "a", root + "link");
         return root + "link/";
       }},
      {"trailing slashes", [](const std::string& root) { return root + "a//"; }},
      {"through a sibling", [](const std::string& root) { return root + "x/../a"; }},
      {"relative", [](const std::string&) { return std::string("./a/"); }},
  };
  const DocRow first{.id = 1, .name = "a", .lobNull = false, .lobLength = 9000, .lobSeed = 1};
  const DocRow second{.id = 2, .name = "b", .lobNull = false, .lobLength = 70000, .lobSeed = 2};
  for (const Spelling& spelling : spellings) {
    for (const char* mode : {"prv", "shr"}) {
      SCOPED_TRACE(std::string(spelling.name) + " " + mode);
      const OriginalAndCopy places;
      const std::string& root = places.root.path();
      const std::string other = root + "x/";
      std::filesystem::create_directories(other + "data");
      ASSERT_EQ(DocStore::Create(other, {mode, ""}), "");
      std::filesystem::create_directory(places.original + "dd");
      const std::string ddr = "ddr=" + places.original + "dd/;";
      ASSERT_EQ(DocStore::Create(places.original, {mode, ddr}, other + "data/"), "");
      const CheckOpen how{mode, ""};
      {
        DocStore store;
        ASSERT_EQ(store.Open(places.original, how), "");
        ASSERT_EQ(store.Begin(), MDS_RET_OK);
        ASSERT_EQ(store.Insert(first), MDS_RET_OK) << store.feedback().MdsTxt;
        ASSERT_EQ(store.Commit(), MDS_RET_OK);
        ASSERT_EQ(store.Close(), "");
      }
      const std::map<std::string, std::string> before = FilesIn(other + "data/");
      const std::string location = spelling.location(root);
      const std::filesystem::path cwd = std::filesystem::current_path();
      std::filesystem::current_path(root);
      std::string opened;
      {
        DocStore store;
        opened = store.Open(location, how);
        if (opened.empty()) {
          EXPECT_EQ(store.Begin(), MDS_RET_OK);
          EXPECT_EQ(store.Insert(second), MDS_RET_OK) << store.feedback().MdsTxt;
          EXPECT_EQ(store.Commit(), MDS_RET_OK);
          EXPECT_EQ(store.Close(), "");
        }
      }
      std::filesystem::current_path(cwd);
      ASSERT_EQ(opened, "");
      EXPECT_FALSE(std::filesystem::exists(places.original + "data"))
          << "the table set's folder was read below the location";
      EXPECT_TRUE(FilesIn(other + "data/") != before) << "the row went elsewhere";
      DocStore store;
      ASSERT_EQ(store.Open(places.original, how), "");
      EXPECT_EQ(store.Differs({first, second}), "");
      EXPECT_EQ(store.Close(), "");
    }
  }
}

// Recovery of a copy replays the copied log into the copy's own files: the
// committed units that only the log held are there, the unit the kill
// caught is not, and the original's files stay as they were.
TEST(StoreCopy, ACopyOfAStoreKilledMidUnitRecoversItsOwnFiles) {
  for (const char* mode : {"prv", "shr"}) {
    SCOPED_TRACE(mode);
    const CheckOpen how{mode, ""};
    const OriginalAndCopy places;
    const std::string& original = places.original;
    const std::string& copy = places.copy;
    ASSERT_EQ(DocStore::Create(original, how), "");
    std::vector<DocRow> committed;
    for (int32_t id : {1, 2, 3, 11, 12, 13}) {
      committed.push_back({.id = id, .name = "c", .lobNull = false, .lobLength = 40000,
                           .lobSeed = static_cast<uint8_t>(id)});
    }
    const int status = RunInChild([&] {
      DocStore store;
      if (!store.Open(original, how).empty()) return 1;
      for (std::size_t unit = 0; unit < 2; ++unit) {
        if (store.Begin() >= 2) return 2;
        for (std::size_t i = unit * 3; i < unit * 3 + 3; ++i) {
          if (store.Insert(committed[i]) != MDS_RET_OK) return 3;
        }
        if (store.Commit() != MDS_RET_OK) return 4;
      }
      if (store.Begin() >= 2) return 5;
      if (store.Insert({.id = 99, .name = "open", .lobNull = false, .lobLength = 40000,
                        .lobSeed = 9}) != MDS_RET_OK) {
        return 6;
      }
      raise(SIGKILL);
      return 7;
    });
    ASSERT_EQ(status, -1) << "the writer was not killed";
    CopyStore(original, copy);
    const std::map<std::string, std::string> before = FilesIn(original);

    {
      DocStore store;
      ASSERT_EQ(store.Open(copy, how), "");
      EXPECT_EQ(store.Differs(committed), "");
      EXPECT_EQ(store.Close(), "");
    }
    EXPECT_TRUE(FilesIn(original) == before) << "the copy's recovery wrote to the original";
    const StoreCheck checkCopy = CheckStore(copy, how);
    EXPECT_TRUE(checkCopy.ok()) << checkCopy.Summary();
    EXPECT_EQ(checkCopy.rows, 6u);
    // The original recovers on its own open all the same.
    const StoreCheck checkOriginal = CheckStore(original, how);
    EXPECT_TRUE(checkOriginal.ok()) << checkOriginal.Summary();
    EXPECT_EQ(checkOriginal.rows, 6u);
  }
}

}  // namespace
}  // namespace mds::testing
