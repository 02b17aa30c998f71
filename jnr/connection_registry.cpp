#include "jnr/connection_registry.h"

#include <algorithm>
#include <mutex>

namespace jnr {
namespace {

std::mutex g_lock;
// At most 16 sessions per attachment: a short list is the whole registry.
std::vector<JNR_CON_HDL*>& Listed() {
  static std::vector<JNR_CON_HDL*> listed;
  return listed;
}

}  // namespace

void ListConnection(JNR_CON_HDL* con) {
  std::lock_guard<std::mutex> hold(g_lock);
  auto& listed = Listed();
  if (std::find(listed.begin(), listed.end(), con) == listed.end()) listed.push_back(con);
}

void UnlistConnection(JNR_CON_HDL* con) {
  std::lock_guard<std::mutex> hold(g_lock);
  auto& listed = Listed();
  listed.erase(std::remove(listed.begin(), listed.end(), con), listed.end());
}

std::vector<JNR_CON_HDL*> ConnectionsOf(const JNR_ATT_HDL* att) {
  std::lock_guard<std::mutex> hold(g_lock);
  std::vector<JNR_CON_HDL*> found;
  for (JNR_CON_HDL* con : Listed()) {
    if (con->attachment == att) found.push_back(con);
  }
  return found;
}

}  // namespace jnr
