#include "nds/standin/ct/ct_handles.h"

#include "nds/standin/ct/ct_profile.h"

namespace nds::standin::ct {

CtConnection::CtConnection(std::shared_ptr<CtContext> context, Callbacks callbacks)
    : Connection(CtProfile()), callbacks(callbacks), context_(std::move(context)) {
  // A new connection runs unchained, with long strings cut (STR_RTRUNC
  // off), and double quotes around strings (QUOTED_IDENT off).
  set_cut_long_values(true);
  set_double_quote_rule(DoubleQuoteRule::kString);
}

CtConnection::~CtConnection() = default;

CtCommand::~CtCommand() {
  connection_->Release(this);
  statement.reset();
}

}  // namespace nds::standin::ct
