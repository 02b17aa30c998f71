// The files of an environment in a store location: which kinds are there,
// and their removal. The storage layer's environment open and close use
// it, and so do the tests' scratch locations, which must leave no region
// behind in system memory when they go.
#pragma once

namespace mds::storage {

// The files of the library's own naming that a location holds.
struct EnvironmentFiles {
  bool regions;   // region files "__db.*"
  bool registry;  // the registry file "__db.register"
  bool logs;      // log files "log.NNNNNNNNNN"
};
EnvironmentFiles EnvironmentFilesIn(const char* location);

// Removes the environment of `location`, all but the kinds `keep` names
// (those that were there before an open that failed): its regions through
// a fresh handle, then the files of the library's naming that stay, so a
// removed store leaves its location as it was. Files of other names are
// never touched. 0, or the first failure (Berkeley DB's answer or errno).
int RemoveEnvironment(const char* location, const EnvironmentFiles& keep = {});

}  // namespace mds::storage
