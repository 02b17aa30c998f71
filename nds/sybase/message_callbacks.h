// The two Client-Library message callbacks through which every Sybase
// diagnostic reaches the framework. Both find the attachment through the
// context's user data and the session through the connection's; a lookup
// that fails answers CS_FAIL and records nothing. Records go to the token
// element of the descriptor whose operation is running (EDL_CON_DSC::
// running), else to the session's list. Texts are read within the
// record's buffers and lengths only, then cut.
#pragma once

#include <cstddef>

#include "nds/standin/ct/cts.h"

extern "C" {

// Ignores numbers 91, 132 and 83 (the low byte); records nothing for a
// context-level message; answers CS_FAIL for the severities that give the
// connection up (2, 3, 5, 6, 7). Message cut at 512 bytes, the
// operating-system text (the supplement) at 512.
CS_RETCODE EdsSyb_ClientMsgCb(CS_CONTEXT* context, CS_CONNECTION* connection,
                              CS_CLIENTMSG* message);

// Records a message of severity 0 (and 266, 5701) only when it is 7412,
// 7413, 7415, 3606, 3607, 3621 or 266; never 911 or 4001. Text cut at 1024
// bytes, server name (the interface name) and procedure at 132. Always
// answers CS_SUCCEED.
CS_RETCODE EdsSyb_ServerMsgCb(CS_CONTEXT* context, CS_CONNECTION* connection,
                              CS_SERVERMSG* message);

}  // extern "C"

namespace nds::sybase {

inline constexpr std::size_t kClientMessageCut = 512;
inline constexpr std::size_t kServerTextCut = 1024;
inline constexpr std::size_t kServerNameCut = 132;

}  // namespace nds::sybase
