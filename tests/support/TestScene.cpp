#include "TestScene.h"

#include "WindFetch.h"

namespace WavoraTest {

TestScene::TestScene(const Options& options)
    : loader(nullptr), environment(nullptr), initializeResult(-1)
{
    std::string path = options.resourcesPath;
    if (path.empty()) {
        dir.Write("Wavora.config", options.config);
        for (const std::string& name : options.stagedCopies) CopyStaged(name);
        for (const auto& file : options.files) dir.Write(file.first, file.second);
        path = dir.Path();
    }
    loader = new Wavora::ResourceLoader(path.c_str());
    environment = new Wavora::Environment();
    environment->SetWorldUnits(options.worldUnits);
    initializeResult = environment->Initialize(options.coordinates, options.renderer, loader,
                                               options.device, options.hdr);
    if (options.windSpeed > 0.0) {
        Wavora::WindFetch wind;
        wind.SetWind(options.windSpeed, options.windDirection);
        environment->AddWindFetch(wind);
    }
}

TestScene::~TestScene()
{
    delete environment;
    delete loader;
}

void TestScene::CopyStaged(const std::string& name)
{
    dir.Write(name, ReadFile(std::string(WAVORA_RESOURCES_DIR) + name));
}

void TestScene::DeleteEnvironment()
{
    delete environment;
    environment = nullptr;
}

} // namespace WavoraTest
