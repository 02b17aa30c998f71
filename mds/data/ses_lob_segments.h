// The segments of a session list or of a LOB journal entry: records of a
// table set's LOB file, each deflated unless the table set stores them
// plain, put under a new id without overwriting, read and deleted outside
// any transaction (the journal settles them at the end of the unit of
// work). Their puts and deletes do not sync the log: the commit of the
// unit of work whose rows name the segments syncs it past them, and a
// crash before that commit loses only segments that no committed row
// names (or leaves a settled one in place, as a failed delete does). Each
// of them holds no other lock, so a deadlock is run again
// inside the store, at most 16 times in all with a jittered back-off (0.5
// ms doubling up to 64 ms, some 0.6 s in all), before it is answered as a
// conflict. Puts into a record-number file meet deadlocks whenever two
// writers overlap: both read the root on their way down, and both would
// write its record counts.
//
// New ids: on an instance that is not shared, from the LOB part's counter
// (lob_counter.h); on a shared one, from the file's sequence, drawn
// outside the unit of work, so that an abort cannot hand an id out again
// while its segment, written outside the transaction, stays.
#pragma once

#include "mds/data/lob_list.h"
#include "mds/directory/cts_entry.h"
#include "mds/session/ses_dsc.h"

namespace mds::data {

class SessionSegments final : public LobSegments {
 public:
  SessionSegments(SES_DSC* ses, DIR_CTSDEF* lobPart, bool deflate)
      : ses_(ses), part_(lobPart), deflate_(deflate) {}

  int32_t Put(std::span<const uint8_t> content, uint32_t* id, MDS_FEEDBACK* fb) override;
  int32_t Get(uint32_t id, std::span<uint8_t> target, uint32_t* length,
              MDS_FEEDBACK* fb) override;
  int32_t Delete(uint32_t id, MDS_FEEDBACK* fb) override;
  bool StillOurs(uint32_t id) override;

 private:
  SES_DSC* ses_;
  DIR_CTSDEF* part_;
  bool deflate_;
};

// Whether a table set's LOB part deflates its segments.
bool PartDeflates(const DIR_CTSDEF* lobPart);

}  // namespace mds::data
