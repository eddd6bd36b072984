// The live-object registry: every stand-in COM object from construction to its last Release.
// Tests query it; at process exit the objects still alive are reported by type (a leak report on
// stderr and the log sink), unless switched off.
#ifndef WAVORA_STANDIN_LIVE_OBJECTS_H
#define WAVORA_STANDIN_LIVE_OBJECTS_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace WavoraStandIn {

struct LiveObject {
    std::uint64_t id;
    std::string type;
    unsigned long refs;
};

// The objects alive now, oldest first.
std::vector<LiveObject> LiveObjects();
std::size_t LiveObjectCount();
std::size_t LiveObjectCount(const std::string& type);
// "" when nothing is alive; else "3 live stand-in objects: ID3D11Buffer x2 (#4 refs 1, #9 refs 2),
// ID3D11Device x1 (#1 refs 1)" (types sorted by name).
std::string LeakReport();
// Whether the report is written at exit when objects are alive (default true).
void SetLeakReportAtExit(bool enabled);
// How many dead objects are kept before being freed (default 4096; 0 frees at once).
void SetQuarantineSize(std::size_t objects);

} // namespace WavoraStandIn

#endif
