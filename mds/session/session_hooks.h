// What session close and the end of a unit of work ask of the areas that
// hang their nodes under a session: table ties, statements, queries and the
// LOB journal. Each area fills its slots of the one hook table in
// session_hooks.cpp with its own operations; an empty slot does nothing.
//
// Every hook runs inside the session's call (session_call.h), so no other
// operation of the session runs meanwhile; a hook takes the session mutex
// itself where it changes a list.
#pragma once

#include <cstdint>

#include "spi/mds_feedback.h"

struct SES_DSC;

namespace mds::session {

struct SessionHooks {
  // Close, under the session mutex: stamps every statement and query of
  // the session busy with `tick` for good (busy_stamp.h), so that no call
  // starts on them.
  void (*stampNodesBusy)(SES_DSC* ses, uint32_t tick);
  // Close, after the units of work were aborted: releases every query,
  // every statement and every table tie with its forced mode, in this
  // order, into `fb` (a record of the close's own).
  void (*releaseQueries)(SES_DSC* ses, MDS_FEEDBACK* fb);
  void (*releaseStatements)(SES_DSC* ses, MDS_FEEDBACK* fb);
  void (*untieTables)(SES_DSC* ses, MDS_FEEDBACK* fb);
  // Close: frees the LOB journal without settling it, with the session's
  // LOB control.
  void (*freeLobJournal)(SES_DSC* ses);
  // End of a unit of work, before its transaction ends: closes the
  // cursor of every query of the session that runs under it.
  void (*closeQueryCursors)(SES_DSC* ses);
  // End of a unit of work that noted LOB ids, after its transaction
  // ended: deletes the segments of the LOBs that the outcome made
  // obsolete (written ones on abort, replaced or deleted ones on commit)
  // and empties the journal. Failures leave segments in place, unreported.
  // Also session close, for a unit of work it aborts.
  void (*settleLobs)(SES_DSC* ses, bool commit);
  // A statement's transaction that aborts or fails to commit: takes back
  // the entries noted after the first `length`, which belonged to the
  // statement's writes that are undone.
  void (*cutLobJournal)(SES_DSC* ses, uint32_t length);
  // After the store was opened again under recovery (session_after_break.h):
  // takes again the lock of every table tie whose lock went with the old
  // environment, under the session's new locker where the tie had
  // `oldLocker`.
  void (*retakeTieLocks)(SES_DSC* ses, uint32_t oldLocker);
};

// The table in force.
const SessionHooks& Hooks();

// Tests: replaces the table for a scope and puts the previous one back.
class SessionHooksGuard {
 public:
  explicit SessionHooksGuard(const SessionHooks& hooks);
  ~SessionHooksGuard();
  SessionHooksGuard(const SessionHooksGuard&) = delete;
  SessionHooksGuard& operator=(const SessionHooksGuard&) = delete;

 private:
  const SessionHooks* previous_;
};

}  // namespace mds::session
