// The sample's own reader for the sky-box faces: TGA files read by path.
#ifndef GLSAMPLE_TGA_LOADER_H
#define GLSAMPLE_TGA_LOADER_H

// Reads uncompressed true-colour (type 2), uncompressed grey-scale (type 3) and run-length
// encoded true-colour (type 10) images of exactly 8, 24 or 32 bits per pixel (other depths are
// refused). After a successful Load, `data` holds width x height pixels of bpp / 8 bytes each, rows
// in file order (the origin bit is not applied), true colour as R G B (A).
//
// A file that cannot be decoded completely (short header, pixel data shorter than the header
// announces, a size that cannot be allocated, a bad run-length packet) fails; the loader then
// holds no pixel data.
class TGALoader {
public:
    TGALoader() : data(nullptr), width(0), height(0), bpp(0) {}
    virtual ~TGALoader();

    // Loads the file at path (relative to the working directory). False on failure.
    bool Load(const char* path);

    // Frees the pixel data (also done by the destructor and by the next Load).
    void Free();

    unsigned char* data; // from malloc, owned
    int width;
    int height;
    int bpp; // bits per pixel, as stored in the file

    TGALoader(const TGALoader&) = delete;
    TGALoader& operator=(const TGALoader&) = delete;
};

#endif
