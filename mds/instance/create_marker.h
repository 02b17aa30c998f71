// The mark of a create under way: the file "ebds.new" in the location,
// holding the directory path the create writes to, locked by the creating
// instance until the store is whole (its directory stands) or its failed
// start has been cleaned up, and removed then.
//
// A create that was killed part way leaves the mark behind, unlocked, with
// whatever files it had made: its instance records file, some directory
// files. Such a location can be neither opened (a directory file is
// missing) nor created again (the records file exists). The next create
// that finds an unlocked mark starts over: it removes what the dead create
// made (the records file, and the directory files when they lie inside the
// location, where no other store's can) and then creates as any create
// does. A mark another live create holds is left alone, and so is a store
// that is whole (a create that died just before taking its mark away):
// neither is a dead create's to undo.
//
// Called by MDS_Initialize (after the environment is open, before the
// records file) and by Mds_Terminate's clean-up; virtual instances keep
// nothing on disk and take no mark.
#pragma once

#include <cstdint>

#include "spi/mds_feedback.h"

struct CTL_DSC;

namespace mds::instance {

constexpr char kCreateMarkerFile[] = "ebds.new";

// Takes the mark for a create (removing what a dead create left first);
// 0, or the failing step's code.
int32_t BeginCreate(CTL_DSC* ctl, MDS_FEEDBACK* fb);
// Removes the instance's mark, when it holds one: once the directory
// stands (the store is whole), or when the clean-up of a failed start has
// run.
void EndCreate(CTL_DSC* ctl);

}  // namespace mds::instance
