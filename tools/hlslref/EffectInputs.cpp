// Writes what the check with Microsoft's compiler (check-effects.py) compiles besides the staged
// resources: every macro list the Direct3D 9 and 11 families build for the effects they load, taken
// from the library's own functions on stand-in devices, and the sample programs' sky shaders.
//
//   wavora_effect_inputs <resources folder> <output folder>
//
// The resources folder gives "Wavora.config" (the shipped array lengths). Into the output folder go
// "lists.tsv", one line per list:
//   <family: dx9|dx11> <use: grid|particle> <device and options> <NAME=VALUE;NAME=VALUE or ->
// (tab-separated), and the sky shaders "sky-<sample>.fx" (Direct3D 9 effects) and
// "sky-<sample>.hlsl" (Direct3D 11 shaders). Exits 1 on any failure, with a line saying why.
//
// Besides the lists of every setting, the grid lists of the largest wave-array lengths the README's
// table documents (WAVORA_README, or the file the environment variable WAVORA_EFFECT_README names;
// its rows for the "-dx9" and "-dx11" keys): for each key and device
// one list with every option on, that key at its documented value and the other two at the preset,
// labelled "<device> ... largest <key>=<value>" ("any" as 1024). The table must give every key for
// every device.
#include <d3d11.h>
#include <d3d9.h>
#include <d3dx9.h>
#include <standin/D3D9StandIn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "Configuration.h"
#include "DirectX11/ShaderMacrosDX11.h"
#include "DirectX11/SprayManagerDirectX11.h"
#include "DirectX11/WakeManagerDirectX11.h"
#include "DirectX9/ShaderMacrosDX9.h"
#include "ResourceLoader.h"

// Each sample's sky shader, from the header its SkyBox.cpp compiles.
namespace dx9ocean {
#include "Dx9OceanDemo/SkyEffect.h"
}
namespace dx9patch {
#include "Dx9PatchDemo/SkyEffect.h"
}
namespace dx11ocean {
#include "Dx11OceanDemo/SkyShaderSource.h"
}
namespace dx11patch {
#include "Dx11PatchDemo/SkyShaderSource.h"
}

namespace {

template <typename Macro>
std::string Joined(const Macro* macros)
{
    std::string out;
    for (; macros && macros->Name; ++macros) {
        if (!out.empty()) out += ";";
        out += std::string(macros->Name) + "=" + (macros->Definition ? macros->Definition : "");
    }
    return out.empty() ? "-" : out;
}

// The configuration keys a host sets that change the lists.
struct Options {
    bool propellerWash, kelvinWakes, hdr, breakingWaves;
    std::string Label() const
    {
        std::string s;
        s += propellerWash ? " propeller-wash" : "";
        s += kelvinWakes ? " kelvin-wakes" : "";
        s += hdr ? " hdr" : "";
        s += breakingWaves ? " breaking-waves" : "";
        return s;
    }
};

std::vector<Options> EveryOption()
{
    std::vector<Options> all;
    for (int bits = 0; bits < 16; ++bits) all.push_back({(bits & 8) != 0, (bits & 4) != 0, (bits & 2) != 0, (bits & 1) != 0});
    return all;
}

void SetWakeKeys(const Options& o)
{
    Wavora::Configuration::Set("wake-propeller-backwash", o.propellerWash ? "true" : "false");
    Wavora::Configuration::Set("wake-kelvin-wakes", o.kelvinWakes ? "true" : "false");
}

// The README's documented largest lengths: {(key, device label): value}, from the table rows
//   | "max-prop-wash-dx9" | `vs_3_0+ps_3_0` `vs_3_0+ps_2_0` | 39 | ...
// (a key in quotes, the device labels in backticks, the value). "any" (an array the device's
// programs leave out) is compiled as kAnyLength: far past what a used array takes on those devices
// (a few dozen), and still within a constant buffer's 4096 registers, which the stand-in compiler
// counts even for an array no program reads.
const int kAnyLength = 1024;
typedef std::map<std::pair<std::string, std::string>, int> Largest;

bool ReadLargest(const std::string& readme, Largest& largest)
{
    std::ifstream in(readme, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "wavora_effect_inputs: cannot read %s\n", readme.c_str());
        return false;
    }
    const std::regex row("^\\|\\s*\"(max-(wake-waves|circular-waves|prop-wash)-(dx9|dx11))\"\\s*"
                         "\\|([^|]*)\\|\\s*([0-9]+|any)\\s*\\|");
    const std::regex label("`([^`]+)`");
    std::string line;
    while (std::getline(in, line)) {
        std::smatch m;
        if (!std::regex_search(line, m, row)) continue;
        const std::string key = m[1];
        const std::string devices = m[4];
        const std::string digits = m[5];
        // A documented length is a few thousand at most: more digits than that is a typing error.
        if (digits != "any" && digits.size() > 6) {
            std::fprintf(stderr, "wavora_effect_inputs: %s gives %s the length %s, which is no array length\n",
                         readme.c_str(), key.c_str(), digits.c_str());
            return false;
        }
        const int value = digits == "any" ? kAnyLength : std::atoi(digits.c_str());
        for (std::sregex_iterator it(devices.begin(), devices.end(), label), end; it != end; ++it) {
            if (!largest.emplace(std::make_pair(key, (*it)[1].str()), value).second) {
                std::fprintf(stderr, "wavora_effect_inputs: %s gives %s on %s twice\n", readme.c_str(), key.c_str(),
                             (*it)[1].str().c_str());
                return false;
            }
        }
    }
    return true;
}

const char* const kCountKeys[] = {"max-wake-waves-", "max-circular-waves-", "max-prop-wash-"};

// The three count keys of a family as the configuration gives them, put back at the end of the
// object's life.
class SavedLengths {
public:
    explicit SavedLengths(const std::string& family)
    {
        for (const char* stem : kCountKeys) {
            const std::string key = stem + family;
            const char* value = nullptr;
            saved.emplace_back(key, Wavora::Configuration::GetStringValue(key.c_str(), value) && value ? value : "25");
        }
    }
    ~SavedLengths()
    {
        for (const auto& kv : saved) Wavora::Configuration::Set(kv.first.c_str(), kv.second.c_str());
    }
    SavedLengths(const SavedLengths&) = delete;
    SavedLengths& operator=(const SavedLengths&) = delete;

private:
    std::vector<std::pair<std::string, std::string>> saved;
};

// Writes, for each count key of the family, the grid list of `device` with every option on and the
// key at its documented largest value. False (with a line saying why) when the table lacks one.
template <typename MakeList>
bool LargestLists(std::ofstream& out, const Largest& largest, const char* family, const std::string& device,
                  MakeList makeList)
{
    const SavedLengths saved(family);
    const Options every{true, true, true, true};
    SetWakeKeys(every);
    for (const char* stem : kCountKeys) {
        const std::string key = stem + std::string(family);
        const auto found = largest.find(std::make_pair(key, device));
        if (found == largest.end()) {
            std::fprintf(stderr, "wavora_effect_inputs: the README's table gives no largest %s for %s\n", key.c_str(),
                         device.c_str());
            return false;
        }
        for (const char* other : kCountKeys) Wavora::Configuration::Set((other + std::string(family)).c_str(), "25");
        Wavora::Configuration::Set(key.c_str(), std::to_string(found->second).c_str());
        out << family << "\tgrid\t" << device << every.Label() << " largest " << key << "=" << found->second << "\t"
            << makeList() << "\n";
    }
    return true;
}

bool WriteFile(const std::string& path, const char* text)
{
    std::ofstream out(path, std::ios::binary);
    out << text;
    out.close();
    if (!out) std::fprintf(stderr, "wavora_effect_inputs: cannot write %s\n", path.c_str());
    return static_cast<bool>(out);
}

bool Direct3D9Lists(std::ofstream& out, const Largest& largest)
{
    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    if (!d3d) {
        std::fprintf(stderr, "wavora_effect_inputs: Direct3DCreate9 failed\n");
        return false;
    }
    D3DPRESENT_PARAMETERS params;
    std::memset(&params, 0, sizeof(params));
    params.BackBufferWidth = 16;
    params.BackBufferHeight = 16;
    params.BackBufferFormat = D3DFMT_A8R8G8B8;
    params.BackBufferCount = 1;
    params.SwapEffect = D3DSWAPEFFECT_DISCARD;
    params.Windowed = TRUE;
    IDirect3DDevice9* device = nullptr;
    const HRESULT hr = d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, nullptr,
                                         D3DCREATE_HARDWARE_VERTEXPROCESSING, &params, &device);
    if (FAILED(hr) || !device) {
        std::fprintf(stderr, "wavora_effect_inputs: no Direct3D 9 device (0x%08lx)\n", static_cast<unsigned long>(hr));
        d3d->Release();
        return false;
    }
    struct Caps {
        DWORD vs, ps;
        const char* label;
    };
    // The capabilities the list depends on: pixel shader 3.0 or below it; below vertex shader 3.0
    // the family compiles nothing.
    const Caps caps[] = {{D3DVS_VERSION(3, 0), D3DPS_VERSION(3, 0), "vs_3_0+ps_3_0"},
                         {D3DVS_VERSION(3, 0), D3DPS_VERSION(2, 0), "vs_3_0+ps_2_0"},
                         {D3DVS_VERSION(2, 0), D3DPS_VERSION(2, 0), "vs_2_0+ps_2_0"}};
    WavoraStandIn::D3D9AdapterConfig& adapter = WavoraStandIn::D3D9Adapter();
    const WavoraStandIn::D3D9AdapterConfig saved = adapter;
    for (const Caps& c : caps) {
        adapter.vertexShaderVersion = c.vs;
        adapter.pixelShaderVersion = c.ps;
        if (!Wavora::GetShaderMacrosDX9(device, false, false)) {
            out << "# dx9 " << c.label << ": no list, the family needs vertex shader 3.0\n";
            continue;
        }
        for (const Options& o : EveryOption()) {
            SetWakeKeys(o);
            // The grid's effects take the environment's HDR flag and its breaking-waves flag; the
            // particle effects (spray and wake managers) the HDR flag and no breaking waves.
            const D3DXMACRO* grid = Wavora::GetShaderMacrosDX9(device, o.hdr, o.breakingWaves);
            if (grid) out << "dx9\tgrid\t" << c.label << o.Label() << "\t" << Joined(grid) << "\n";
            if (!o.breakingWaves) {
                const D3DXMACRO* particle = Wavora::GetShaderMacrosDX9(device, o.hdr, false);
                if (particle) out << "dx9\tparticle\t" << c.label << o.Label() << "\t" << Joined(particle) << "\n";
            }
        }
        const bool documented = LargestLists(out, largest, "dx9", c.label, [device]() {
            return Joined(Wavora::GetShaderMacrosDX9(device, true, true));
        });
        if (!documented) {
            adapter = saved;
            device->Release();
            d3d->Release();
            return false;
        }
    }
    adapter = saved;
    device->Release();
    d3d->Release();
    return true;
}

bool Direct3D11Lists(std::ofstream& out, const Largest& largest)
{
    struct Level {
        D3D_FEATURE_LEVEL level;
        const char* label;
    };
    const Level levels[] = {{D3D_FEATURE_LEVEL_11_1, "11_1"}, {D3D_FEATURE_LEVEL_11_0, "11_0"},
                            {D3D_FEATURE_LEVEL_10_1, "10_1"}, {D3D_FEATURE_LEVEL_10_0, "10_0"},
                            {D3D_FEATURE_LEVEL_9_3, "9_3"}};
    for (const Level& l : levels) {
        ID3D11Device* device = nullptr;
        D3D_FEATURE_LEVEL got{};
        const HRESULT hr = D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, &l.level, 1,
                                             D3D11_SDK_VERSION, &device, &got, nullptr);
        if (FAILED(hr) || !device || got != l.level) {
            std::fprintf(stderr, "wavora_effect_inputs: no Direct3D 11 device of feature level %s (0x%08lx)\n", l.label,
                         static_cast<unsigned long>(hr));
            if (device) device->Release();
            return false;
        }
        const std::string label = std::string("level-") + l.label;
        for (const Options& o : EveryOption()) {
            SetWakeKeys(o);
            out << "dx11\tgrid\t" << label << o.Label() << "\t"
                << Joined(Wavora::GetShaderMacrosDX11(device, o.hdr, o.breakingWaves)) << "\n";
        }
        // The particle effect has a list of its own, the same for the spray and the wake managers.
        out << "dx11\tparticle\t" << label << " spray\t" << Joined(Wavora::SprayManagerDirectX11::GetShaderMacros(device))
            << "\n";
        out << "dx11\tparticle\t" << label << " wake\t" << Joined(Wavora::WakeManagerDirectX11::GetShaderMacros(device))
            << "\n";
        const bool documented = LargestLists(out, largest, "dx11", label, [device]() {
            return Joined(Wavora::GetShaderMacrosDX11(device, true, true));
        });
        device->Release();
        if (!documented) return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: wavora_effect_inputs <resources folder> <output folder>\n");
        return 2;
    }
    const std::string folder = argv[2];
    Wavora::ResourceLoader loader(argv[1]);
    if (!Wavora::Configuration::Initialize(&loader)) {
        std::fprintf(stderr, "wavora_effect_inputs: no Wavora.config in %s\n", argv[1]);
        return 1;
    }
    Largest largest;
    // The README this build was configured from; WAVORA_EFFECT_README names another (the tests').
    const char* readme = std::getenv("WAVORA_EFFECT_README");
    if (!ReadLargest(readme && *readme ? readme : WAVORA_README, largest)) return 1;
    std::ofstream lists(folder + "/lists.tsv", std::ios::binary);
    bool ok = static_cast<bool>(lists);
    if (!ok) std::fprintf(stderr, "wavora_effect_inputs: cannot write %s/lists.tsv\n", folder.c_str());
    ok = ok && Direct3D9Lists(lists, largest) && Direct3D11Lists(lists, largest);
    lists.close();
    ok = ok && static_cast<bool>(lists);
    Wavora::Configuration::Release();

    ok = ok && WriteFile(folder + "/sky-Dx9OceanDemo.fx", dx9ocean::kSkyEffect) &&
         WriteFile(folder + "/sky-Dx9PatchDemo.fx", dx9patch::kSkyEffect) &&
         WriteFile(folder + "/sky-Dx11OceanDemo.hlsl", dx11ocean::kSkyShaderSource) &&
         WriteFile(folder + "/sky-Dx11PatchDemo.hlsl", dx11patch::kSkyShaderSource);
    return ok ? 0 : 1;
}
