#include "state/app_lock_open.h"

namespace brimsel {

AppLockOpen& AppLockOpen::instance() {
  static AppLockOpen* flag = new AppLockOpen;  // lives as long as the process
  return *flag;
}

void AppLockOpen::set(bool open) {
  if (open == open_) return;
  open_ = open;
  emit changed();
}

}  // namespace brimsel
