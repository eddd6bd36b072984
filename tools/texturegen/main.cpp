// texturegen: writes the generated textures into a resources folder and the sky cube of the
// sample programs into a second folder.
//
//   texturegen <resources-folder> <sky-folder>
#include "TextureGen.h"

#include <cstdio>
#include <exception>
#include <string>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <resources-folder> <sky-folder>\n", argc > 0 ? argv[0] : "texturegen");
        return 2;
    }
    try {
        std::string error;
        if (!WavoraTextureGen::WriteFiles(argv[1], WavoraTextureGen::GenerateResourceTextures(), error) ||
            !WavoraTextureGen::WriteFiles(argv[2], WavoraTextureGen::GenerateSkyFiles(), error)) {
            std::fprintf(stderr, "texturegen: %s\n", error.c_str());
            return 1;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "texturegen: %s\n", e.what());
        return 1;
    }
    return 0;
}
