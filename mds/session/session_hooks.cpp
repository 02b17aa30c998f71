#include "mds/session/session_hooks.h"

#include <atomic>

namespace mds::session {
namespace {

// Empty slots until the areas that own the nodes fill them.
constexpr SessionHooks kSessionHooks = {
    /* stampNodesBusy    */ nullptr,  // statements and queries
    /* releaseQueries    */ nullptr,  // queries
    /* releaseStatements */ nullptr,  // statements
    /* untieTables       */ nullptr,  // table ties
    /* freeLobJournal    */ nullptr,  // LOB lists
    /* closeQueryCursors */ nullptr,  // queries
    /* settleLobs        */ nullptr,  // LOB lists
};

std::atomic<const SessionHooks*> g_hooks{&kSessionHooks};

}  // namespace

const SessionHooks& Hooks() { return *g_hooks.load(std::memory_order_acquire); }

SessionHooksGuard::SessionHooksGuard(const SessionHooks& hooks)
    : previous_(g_hooks.exchange(&hooks)) {}

SessionHooksGuard::~SessionHooksGuard() { g_hooks.store(previous_); }

}  // namespace mds::session
