// A temporary folder for file fixtures, removed with everything in it at the end of its scope.
#ifndef WAVORA_TEST_TEMP_DIR_H
#define WAVORA_TEST_TEMP_DIR_H

#include <string>

namespace WavoraTest {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    // The folder, ending in '/'.
    const std::string& Path() const { return path_; }
    // Writes a file (binary) below the folder, creating sub-folders; returns its full path.
    std::string Write(const std::string& name, const std::string& bytes) const;

private:
    std::string path_;
};

// The whole file as bytes; empty when it cannot be read.
std::string ReadFile(const std::string& path);

} // namespace WavoraTest

#endif
