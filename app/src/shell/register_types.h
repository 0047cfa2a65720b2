#pragma once

namespace brimsel {

// Registers every C++ type QML sees (module "Brimsel 1.0") and QCoro's QML
// task type. Call once before any QML is loaded.
void registerAppTypes();

}  // namespace brimsel
