// The session handle's operation slots, and the handle's filling once the
// session stands.
#pragma once

struct SES_DSC;

namespace mds::session {

// Fills the embedded handle: instance, container name and location, slots.
void FillSessionHandle(SES_DSC* ses);

}  // namespace mds::session
