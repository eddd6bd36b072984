// The library's one diagnostics sink.
#ifndef WAVORA_DEBUG_MESSAGE_H
#define WAVORA_DEBUG_MESSAGE_H

namespace Wavora {

// Logs "WAVORA: " + message + "\n" as one line to the debugger output when "enable-debug-messages"
// is true (preset true), and shows the same line as a non-blocking alert when
// "enable-debug-alert-messages" is true (preset false). Both keys are read anew for every message.
// A null message does nothing. May be called from any thread while the configuration is not being
// written.
void DebugMessage(const char* message);

} // namespace Wavora

#endif
