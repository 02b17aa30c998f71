#include "mds/session/session_hooks.h"

#include <atomic>

#include "mds/data/data_node.h"
#include "mds/data/lob_journal.h"
#include "mds/data/mds_stbl_query.h"
#include "mds/data/ses_tie.h"
#include "mds/data/statement.h"

namespace mds::session {
namespace {

// Empty slots wait for the areas that own the nodes to fill them.
constexpr SessionHooks kSessionHooks = {
    /* stampNodesBusy    */ &mds::data::StampDataNodesBusy,
    /* releaseQueries    */ &mds::data::ReleaseQueries,
    /* releaseStatements */ &mds::data::ReleaseAllStatements,
    /* untieTables       */ &mds::data::UntieAll,
    /* freeLobJournal    */ &mds::data::FreeLobControl,
    /* closeQueryCursors */ &mds::data::CloseQueryCursors,
    /* settleLobs        */ &mds::data::SettleLobJournal,
    /* cutLobJournal     */ &mds::data::CutLobJournal,
    /* retakeTieLocks    */ &mds::data::RetakeTieLocks,
};

std::atomic<const SessionHooks*> g_hooks{&kSessionHooks};

}  // namespace

const SessionHooks& Hooks() { return *g_hooks.load(std::memory_order_acquire); }

SessionHooksGuard::SessionHooksGuard(const SessionHooks& hooks)
    : previous_(g_hooks.exchange(&hooks)) {}

SessionHooksGuard::~SessionHooksGuard() { g_hooks.store(previous_); }

}  // namespace mds::session
