#pragma once

namespace brimsel {

class CallbackSchemeHandler;

// The process's handler of the callback scheme, installed by the program
// (none in tests that do not start the web engine); every new sheet follows it.
void setCallbackSource(CallbackSchemeHandler* handler);
CallbackSchemeHandler* callbackSource();

}  // namespace brimsel
