#include "DebugMessage.h"

#include <string>

#include "Configuration.h"
#include "Platform/Platform.h"

namespace Wavora {

void DebugMessage(const char* message)
{
    if (!message) return;

    bool toDebugger = true;
    bool toAlert = false;
    Configuration::GetBoolValue("enable-debug-messages", toDebugger);
    Configuration::GetBoolValue("enable-debug-alert-messages", toAlert);
    if (!toDebugger && !toAlert) return;

    // One complete line per call, so lines from several threads do not interleave.
    std::string line = "WAVORA: ";
    line += message;
    line += "\n";

    if (toDebugger) Platform::WriteDebugOutput(line.c_str());
    if (toAlert) Platform::ShowAlert(line.c_str());
}

} // namespace Wavora
