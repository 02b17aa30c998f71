#include "mds/directory/table_set_directory.h"

#include "mds/instance/ctl_text.h"
#include "mds/instance/store_directory.h"

namespace mds::directory {

std::string TableSetDirectory(const CTL_DSC* ctl, std::string_view stored) {
  if ((ctl->flags & CTL_JSPEC) != 0 && (ctl->flags2 & CTL2_ULD) != 0) return ctl->loc.text;
  // A virtual instance's files are named in memory: the text is only a name.
  if ((ctl->flags & CTL_VIRTUAL) != 0) return std::string(stored);
  return mds::instance::OwnFolder(stored, mds::instance::TextOf(ctl->loc),
                                  mds::instance::TextOf(ctl->movedFrom));
}

}  // namespace mds::directory
