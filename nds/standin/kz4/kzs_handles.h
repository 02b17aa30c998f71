// The KZ4 CLI stand-in's environment and connection handles: what each
// keeps beside the core's connection (the environment's attributes and
// client level, a connection's client code page and fetch buffer, and the
// communication area of its last call).
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "nds/standin/core/connection.h"
#include "nds/standin/core/handle.h"
#include "nds/standin/kz4/kzs.h"

namespace nds::standin::kz4 {

// The client level at and below which the client code page comes from
// the process variable and attributes 3001 and 3002 are refused.
inline constexpr int32_t kLastSingleCodepageLevel = 9007002;
inline constexpr int32_t kDefaultCodepage = 1208;

// "VV.RR.MMMM" as VV * 1000000 + RR * 1000 + MMMM; 0 when it is not three
// numbers separated by full stops.
int32_t ClientLevelOf(std::string_view version_text);

class KzsEnvironment : public Handle {
 public:
  // Reads the client's version text from the directory and the process's
  // code page variable, as the client does when it starts an environment.
  KzsEnvironment();

  const std::string& version_text() const { return version_text_; }
  int32_t client_level() const { return client_level_; }
  int32_t process_codepage() const { return process_codepage_; }

  // Guards the attributes and the environment's own records: environment
  // calls may come from any thread.
  std::mutex& mutex() { return mutex_; }
  bool output_nts = true;  // guarded by mutex()
  int32_t odbc_version = 0;  // guarded by mutex()

 private:
  std::string version_text_;
  int32_t client_level_ = 0;
  int32_t process_codepage_ = kDefaultCodepage;
  std::mutex mutex_;
};

class KzsConnection : public Connection {
 public:
  explicit KzsConnection(std::shared_ptr<KzsEnvironment> environment);

  KzsEnvironment& environment() { return *environment_; }
  bool output_nts() {
    std::lock_guard lock(environment_->mutex());
    return environment_->output_nts;
  }

  // The client code page: attribute 3002 where it was set, else the
  // process variable read with the environment.
  int32_t client_codepage() const {
    return client_codepage_ != 0 ? client_codepage_ : environment_->process_codepage();
  }
  void set_client_codepage(int32_t ccsid) { client_codepage_ = ccsid; }
  int32_t fetch_buffer_size = 32768;

  // The communication area of the last call on the connection (inside a
  // call).
  kzs_sqlca last_sqlca{};

 private:
  std::shared_ptr<KzsEnvironment> environment_;
  int32_t client_codepage_ = 0;
};

// The ICU converter name of a CCSID: 1208 is UTF-8, the rest "ibm-<ccsid>".
std::string CharsetOfCcsid(int32_t ccsid);

}  // namespace nds::standin::kz4
