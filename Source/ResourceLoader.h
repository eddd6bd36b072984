// Finds and reads the library's resource files (shaders, textures, kernel sources, the
// configuration file) below one resources folder named by the host.
//
// The virtual slots keep their order: the FFT plug-ins call LoadResource and FreeResource through
// the table. A host may derive its own loader (for example one that reads from an archive).
#ifndef WAVORA_RESOURCE_LOADER_H
#define WAVORA_RESOURCE_LOADER_H

#include <string>

#include "MemObject.h"

namespace Wavora {

// Rewrites every '/' and '\\' as the platform's separator ('/' here) and collapses every run of
// separators into one (a leading double separator included).
std::string NormalizePath(const char* path);

class ResourceLoader : public MemObject {
public:
    // A null path is logged ("Null path passed into ResourceLoader constructor") and leaves the
    // loader without a path: every LoadResource then fails.
    ResourceLoader(const char* path, bool useAddDllDirectory = false);
    virtual ~ResourceLoader();

    ResourceLoader(const ResourceLoader&) = delete;
    ResourceLoader& operator=(const ResourceLoader&) = delete;

    // Stores NormalizePath(path + "/"), which always ends in one separator, and registers the
    // absolute "<path>/dll/" folder as the extra module search directory. A null path leaves the
    // loader without a path.
    virtual void SetResourcePath(const char* path, bool useAddDllDirectory);

    // The stored path (ending in the separator), or null when none is set.
    virtual const char* GetResourcePath();

    // Reads the resource name (which may use '/' or '\\' and name subfolders) whole into a buffer
    // from the current Allocator. Text mode turns CR LF into LF, appends a NUL and counts it in
    // length. On failure (missing, not a regular file, unreadable, too large, out of memory) it
    // logs "Failed to load the following resource:" and the full path, leaves data null and
    // length 0, and returns false.
    virtual bool LoadResource(const char* name, char*& data, unsigned int& length, bool text);

    // Returns a buffer from LoadResource. Null is ignored.
    virtual void FreeResource(char* data);

    // The absolute module search folder registered by the last SetResourcePath ("" when none).
    const std::string& GetDllDirectory() const { return dllDirectory; }

private:
    void StorePath(const char* path);

    char* resourcePath;
    std::string dllDirectory;
};

} // namespace Wavora

#endif
