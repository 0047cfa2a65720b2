#pragma once

#include <QString>

#include "security/pin_record.h"

namespace brimsel::testing {

// The stored text of an app code record with few iterations, so that tests
// that enter codes stay quick.
inline QString quickPinRecord(const QString& code, int fails) {
  const QByteArray salt("test-salt-16byte");
  return PinRecord{salt, 4, pinDerive(code, salt, 4), fails}.encode();
}

}  // namespace brimsel::testing
