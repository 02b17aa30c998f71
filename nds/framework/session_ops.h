// Driver sessions: Nds_Connect (slot 3 of the attachment handle) builds a
// session block with its connection handle, lists it in the attachment,
// opens its character set and converter and hands it to the back end's
// Eds_Connect; Nds_Disconnect (slot 1 of the connection handle) frees its
// diagnostics and descriptors, lets the back end disconnect when it is
// connected, and frees it whatever the back end answers.
//
// The session's copies of the connect string, user and password are wiped
// before the block is freed, on every path.
#pragma once

#include <cstddef>
#include <cstdint>

#include "nds/framework/nds_layouts.h"

extern "C" {

int32_t Nds_Connect(NDS_ATT_HDL* hdl, int32_t cstrLen, const char* cstr, int32_t chrsLen,
                    const char* chrs, int32_t uidLen, const char* uid, int32_t pwdLen,
                    const char* pwd, NDS_CONN_HDL** ppCon, NDS_FEEDBACK* fb, uint32_t flags);
int32_t Nds_Disconnect(NDS_CONN_HDL* con, NDS_FEEDBACK* fb, uint32_t flags);

}  // extern "C"

namespace nds {

// The session list of an attachment, a tail queue whose back links hold
// the address of the field pointing at each session.
void AppendSession(NDS_CTL_DSC* ctl, NDS_SES_DSC* ses);
void RemoveSession(NDS_CTL_DSC* ctl, NDS_SES_DSC* ses);
// True when `ses` is among the first SesCount sessions of the list.
bool SessionListed(NDS_CTL_DSC* ctl, const NDS_SES_DSC* ses);

// This library's own connection handle: its id word, a session, and this
// library's operations in its slots (another driver's handle holds its
// own library's).
bool IsOwnConnection(const NDS_CONN_HDL* con);

// The block size of a session with texts of these lengths behind it.
std::size_t SessionSize(std::size_t cstrLen, std::size_t chrsLen, std::size_t uidLen,
                        std::size_t pwdLen);

}  // namespace nds
