// The scene every test builds on: a resources folder ("Wavora.config", copies of staged resources,
// files of the test's own), a ResourceLoader on it and an Environment initialised there, with an
// optional global wind. The environment is deleted before the loader. Test folders derive their
// own scenes from it (an ocean's small sea, a projected grid, a GL resource set, ...).
#ifndef WAVORA_TEST_TEST_SCENE_H
#define WAVORA_TEST_TEST_SCENE_H

#include <string>
#include <utility>
#include <vector>

#include "Environment.h"
#include "ResourceLoader.h"
#include "TempDir.h"
#include "WavoraTypes.h"

namespace WavoraTest {

class TestScene {
public:
    struct Options {
        Wavora::CoordinateSystem coordinates = Wavora::FLAT_Z_UP;
        Wavora::Renderer renderer = Wavora::NO_RENDERER;
        void* device = nullptr;
        double worldUnits = 1.0;
        bool hdr = false;
        // The whole text of "Wavora.config".
        std::string config;
        // A resources folder of someone else's to use instead of the scene's own (config, copies
        // and files are then not written).
        std::string resourcesPath;
        // Files copied from the staged resources folder, then files written by the test.
        std::vector<std::string> stagedCopies;
        std::vector<std::pair<std::string, std::string> > files;
        // A global wind added after Initialize when windSpeed is positive (m/s, radians).
        double windSpeed = 0.0;
        double windDirection = 0.0;
    };

    explicit TestScene(const Options& options);
    virtual ~TestScene();
    TestScene(const TestScene&) = delete;
    TestScene& operator=(const TestScene&) = delete;

    // Copies a file of the staged resources folder into the scene's folder.
    void CopyStaged(const std::string& name);
    // Deletes the environment now (the loader stays until the scene ends).
    void DeleteEnvironment();

    TempDir dir;
    Wavora::ResourceLoader* loader;
    Wavora::Environment* environment;
    int initializeResult; // Environment::Initialize's result
};

} // namespace WavoraTest

#endif
