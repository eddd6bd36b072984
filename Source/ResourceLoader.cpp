#include "ResourceLoader.h"

#include <climits>
#include <cstdio>
#include <cstring>

#include "Allocator.h"
#include "DebugMessage.h"
#include "Platform/Platform.h"

namespace Wavora {

std::string NormalizePath(const char* path)
{
    const std::string converted = Platform::NormalizePath(path);
    const char separator = Platform::PathSeparator();
    std::string out;
    out.reserve(converted.size());
    for (char c : converted) {
        if (c == separator && !out.empty() && out.back() == separator) continue;
        out.push_back(c);
    }
    return out;
}

namespace {

void LogLoadFailure(const std::string& path)
{
    DebugMessage("Failed to load the following resource:");
    DebugMessage(path.c_str());
}

} // namespace

ResourceLoader::ResourceLoader(const char* path, bool useAddDllDirectory) : resourcePath(nullptr)
{
    if (!path) DebugMessage("Null path passed into ResourceLoader constructor");
    // Direct call: the object is still being built.
    ResourceLoader::SetResourcePath(path, useAddDllDirectory);
}

ResourceLoader::~ResourceLoader()
{
    GetCurrentAllocator()->Free(resourcePath);
}

void ResourceLoader::StorePath(const char* path)
{
    GetCurrentAllocator()->Free(resourcePath);
    resourcePath = nullptr;
    if (!path) return;
    const std::size_t length = std::strlen(path);
    if (length >= UINT_MAX) return;
    void* block = GetCurrentAllocator()->Allocate(static_cast<unsigned int>(length + 1));
    char* copy = static_cast<char*>(block);
    if (!copy) return;
    std::memcpy(copy, path, length + 1);
    resourcePath = copy;
}

void ResourceLoader::SetResourcePath(const char* path, bool useAddDllDirectory)
{
    // Both ways of registering the folder on Windows end up as the one extra module search
    // directory of the portability layer.
    (void)useAddDllDirectory;
    if (!path) {
        StorePath(nullptr);
        dllDirectory.clear();
        return;
    }

    const std::string stored = NormalizePath((std::string(path) + "/").c_str());
    StorePath(stored.c_str());

    // The "dll" folder below the resources, made absolute, is searched first for the vendor
    // runtimes that the plug-ins need. It is registered whether or not it exists.
    const std::string folder = NormalizePath((stored + "/dll/").c_str());
    dllDirectory = Platform::FullPath(folder.c_str());
    Platform::SetModuleSearchDirectory(dllDirectory.c_str());
}

const char* ResourceLoader::GetResourcePath()
{
    return resourcePath;
}

bool ResourceLoader::LoadResource(const char* name, char*& data, unsigned int& length, bool text)
{
    data = nullptr;
    length = 0;

    std::string full;
    if (resourcePath) full = resourcePath;
    full += "/";
    if (name) full += name;
    full = NormalizePath(full.c_str());

    // Without a resource path, or for a name that is not a regular file (a folder, a FIFO, a
    // device), nothing is opened: a FIFO would block and a folder has no size.
    if (!resourcePath || !name || Platform::GetFileKind(full.c_str()) != Platform::FILE_REGULAR) {
        LogLoadFailure(full);
        return false;
    }

    // Always read the bytes as they are; text mode is applied below so that it behaves the same on
    // every platform.
    std::FILE* file = std::fopen(full.c_str(), "rb");
    if (!file) {
        LogLoadFailure(full);
        return false;
    }

    long size = -1;
    if (std::fseek(file, 0, SEEK_END) == 0) size = std::ftell(file);
    // The size must be known and fit the unsigned length, with room for the terminator in text mode.
    const unsigned long limit = static_cast<unsigned long>(UINT_MAX) - (text ? 1ul : 0ul);
    if (size < 0 || static_cast<unsigned long>(size) > limit || std::fseek(file, 0, SEEK_SET) != 0) {
        std::fclose(file);
        LogLoadFailure(full);
        return false;
    }

    const unsigned int fileSize = static_cast<unsigned int>(size);
    const unsigned int bufferSize = text ? fileSize + 1u : fileSize;
    char* buffer = static_cast<char*>(GetCurrentAllocator()->Allocate(bufferSize));
    if (!buffer) {
        std::fclose(file);
        LogLoadFailure(full);
        return false;
    }

    std::size_t delivered = fileSize ? std::fread(buffer, 1, fileSize, file) : 0;
    std::fclose(file);

    if (text) {
        // CR LF becomes LF; a lone CR stays.
        std::size_t out = 0;
        for (std::size_t in = 0; in < delivered; ++in) {
            if (buffer[in] == '\r' && in + 1 < delivered && buffer[in + 1] == '\n') continue;
            buffer[out++] = buffer[in];
        }
        delivered = out;
        buffer[delivered] = '\0';
        ++delivered;
    }

    data = buffer;
    length = static_cast<unsigned int>(delivered);
    return true;
}

void ResourceLoader::FreeResource(char* data)
{
    if (data) GetCurrentAllocator()->Free(data);
}

} // namespace Wavora
