// Image files for the D3DX stand-ins. Every reader checks the dimensions against the limits and
// the file's length against what its header promises before it allocates, and computes sizes in
// 64-bit arithmetic from 32-bit (or smaller) fields, so no product overflows.
#include "standin/ImageFile.h"

#include <png.h>

#include <algorithm>
#include <cstdio>  // jpeglib.h needs FILE
#include <csetjmp>
#include <cstring>
#include <fstream>
#include <limits>
#include <new>

#include <jpeglib.h>

namespace WavoraStandIn {
namespace image {

namespace {

std::uint32_t U32(const std::uint8_t* p)
{
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::uint16_t U16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

bool Fail(std::string& why, const std::string& reason)
{
    why = reason;
    return false;
}

std::string Dimensions(std::uint64_t width, std::uint64_t height)
{
    return std::to_string(width) + "x" + std::to_string(height);
}

bool CheckDimensions(const char* what, std::uint64_t width, std::uint64_t height, const Limits& limits,
                     std::string& why)
{
    if (width == 0 || height == 0)
        return Fail(why, std::string("the ") + what + " image has no pixels (" + Dimensions(width, height) + ")");
    if (width > limits.maxWidth || height > limits.maxHeight)
        return Fail(why, std::string("the ") + what + " image is " + Dimensions(width, height) + ", over the limit of " +
                             Dimensions(limits.maxWidth, limits.maxHeight));
    return true;
}

// A colour channel given by a bit mask: contiguous bits within the pixel, scaled to 8 bits.
struct Channel {
    std::uint32_t mask = 0;
    int shift = 0;
    int bits = 0;
};

bool MakeChannel(std::uint32_t mask, unsigned pixelBits, Channel& channel)
{
    channel = Channel();
    if (mask == 0) return true;
    if (pixelBits < 32 && (mask >> pixelBits) != 0) return false;
    int shift = 0;
    while (!((mask >> shift) & 1u)) ++shift;
    const std::uint64_t field = mask >> shift;
    int bits = 0;
    while ((field >> bits) & 1u) ++bits;
    if ((field >> bits) != 0) return false;  // not contiguous
    channel.mask = mask;
    channel.shift = shift;
    channel.bits = bits;
    return true;
}

std::uint8_t Extract(std::uint32_t value, const Channel& channel, std::uint8_t missing)
{
    if (channel.bits == 0) return missing;
    const std::uint64_t field = (value & channel.mask) >> channel.shift;
    if (channel.bits == 8) return static_cast<std::uint8_t>(field);
    const std::uint64_t maximum = (std::uint64_t{1} << channel.bits) - 1;
    return static_cast<std::uint8_t>((field * 255 + maximum / 2) / maximum);
}

bool Overlap(const Channel* channels, int count)
{
    for (int i = 0; i < count; ++i)
        for (int j = i + 1; j < count; ++j)
            if (channels[i].mask & channels[j].mask) return true;
    return false;
}

// ---- TGA ----

struct TgaHeader {
    std::uint8_t idLength = 0, colorMapType = 0, type = 0;
    std::uint16_t mapFirst = 0, mapLength = 0;
    std::uint8_t mapBits = 0;
    std::uint16_t width = 0, height = 0;
    std::uint8_t bits = 0, descriptor = 0;
    std::size_t mapOffset = 0, dataOffset = 0;
};

bool ParseTgaHeader(const std::uint8_t* data, std::size_t size, TgaHeader& h, std::string& why)
{
    if (size < 18) return Fail(why, "the TGA header is truncated");
    h.idLength = data[0];
    h.colorMapType = data[1];
    h.type = data[2];
    h.mapFirst = U16(data + 3);
    h.mapLength = U16(data + 5);
    h.mapBits = data[7];
    h.width = U16(data + 12);
    h.height = U16(data + 14);
    h.bits = data[16];
    h.descriptor = data[17];
    const std::uint8_t base = h.type & 7;
    if (h.colorMapType > 1 || (h.type != 1 && h.type != 2 && h.type != 3 && h.type != 9 && h.type != 10 &&
                               h.type != 11))
        return Fail(why, "not a TGA file of a known type");
    if (h.descriptor & 0xC0) return Fail(why, "interleaved TGA files are not read");
    if (h.colorMapType == 1 && h.mapLength == 0) return Fail(why, "the TGA colour map is empty");
    if (h.colorMapType == 1 && h.mapBits != 15 && h.mapBits != 16 && h.mapBits != 24 && h.mapBits != 32)
        return Fail(why, "the TGA colour map has " + std::to_string(h.mapBits) + "-bit entries");
    if (h.colorMapType == 0 && h.mapLength != 0) return Fail(why, "the TGA header is inconsistent");
    if (base == 1 && (h.colorMapType != 1 || h.bits != 8))
        return Fail(why, "a colour-mapped TGA file needs a colour map and 8-bit indices");
    if (base == 2 && h.bits != 15 && h.bits != 16 && h.bits != 24 && h.bits != 32)
        return Fail(why, "a true-colour TGA file with " + std::to_string(h.bits) + " bits a pixel");
    if (base == 3 && h.bits != 8) return Fail(why, "a grey TGA file with " + std::to_string(h.bits) + " bits a pixel");
    h.mapOffset = 18 + static_cast<std::size_t>(h.idLength);
    const std::size_t mapBytes = h.colorMapType ? static_cast<std::size_t>(h.mapLength) * ((h.mapBits + 7u) / 8u) : 0;
    h.dataOffset = h.mapOffset + mapBytes;
    return true;
}

void TgaPixel(const TgaHeader& h, const std::uint8_t* p, const std::vector<std::uint8_t>& palette, std::uint8_t* out)
{
    const std::uint8_t base = h.type & 7;
    if (base == 1) {
        const unsigned index = p[0];
        if (index >= h.mapFirst && index - h.mapFirst < palette.size() / 4) {
            std::memcpy(out, &palette[(index - h.mapFirst) * 4u], 4);
        } else {
            out[0] = out[1] = out[2] = 0;
            out[3] = 255;
        }
        return;
    }
    const unsigned bits = base == 3 ? 8 : h.bits;
    if (bits == 8) {
        out[0] = out[1] = out[2] = p[0];
        out[3] = 255;
    } else if (bits == 15 || bits == 16) {
        const unsigned v = U16(p);
        out[0] = static_cast<std::uint8_t>(((v >> 10) & 31) * 255 / 31);
        out[1] = static_cast<std::uint8_t>(((v >> 5) & 31) * 255 / 31);
        out[2] = static_cast<std::uint8_t>((v & 31) * 255 / 31);
        out[3] = 255;
    } else {
        out[0] = p[2];
        out[1] = p[1];
        out[2] = p[0];
        out[3] = bits == 32 ? p[3] : 255;
    }
}

bool DecodeTga(const std::uint8_t* data, std::size_t size, const Limits& limits, Image& image, std::string& why)
{
    TgaHeader h;
    if (!ParseTgaHeader(data, size, h, why)) return false;
    if (!CheckDimensions("TGA", h.width, h.height, limits, why)) return false;
    if (h.dataOffset > size) return Fail(why, "the TGA colour map is truncated");
    const std::uint8_t base = h.type & 7;
    const bool rle = h.type >= 9;
    const std::uint64_t pixels = static_cast<std::uint64_t>(h.width) * h.height;
    const std::uint64_t bytesPerPixel = (h.bits + 7u) / 8u;
    const std::uint64_t available = size - h.dataOffset;
    // A run-length packet covers at most 128 pixels and takes a count byte and one pixel.
    const std::uint64_t least = rle ? (pixels + 127) / 128 * (1 + bytesPerPixel) : pixels * bytesPerPixel;
    if (available < least)
        return Fail(why, "the TGA pixel data is truncated (" + std::to_string(available) + " bytes for a " +
                             Dimensions(h.width, h.height) + " image)");

    std::vector<std::uint8_t> palette;
    if (base == 1) {
        const std::size_t entry = (h.mapBits + 7u) / 8u;
        palette.resize(static_cast<std::size_t>(h.mapLength) * 4);
        TgaHeader mapFormat = h;
        mapFormat.type = 2;
        mapFormat.bits = h.mapBits;
        for (std::size_t i = 0; i < h.mapLength; ++i)
            TgaPixel(mapFormat, data + h.mapOffset + i * entry, palette, &palette[i * 4]);
    }
    image.width = h.width;
    image.height = h.height;
    if (base == 3) image.channels = 1;
    else if (base == 1) image.channels = h.mapBits == 32 ? 4 : 3;
    else image.channels = h.bits == 32 ? 4 : 3;
    // Pixels come in file order; each goes straight to its place in rows top first.
    image.rgba.resize(static_cast<std::size_t>(pixels) * 4);
    const bool topFirst = (h.descriptor & 0x20) != 0, rightToLeft = (h.descriptor & 0x10) != 0;
    const std::size_t w = h.width;
    auto place = [&](std::size_t i) {
        const std::size_t row = i / w, col = i % w;
        const std::size_t y = topFirst ? row : h.height - 1 - row, x = rightToLeft ? w - 1 - col : col;
        return &image.rgba[(y * w + x) * 4];
    };
    const std::uint8_t* p = data + h.dataOffset;
    const std::uint8_t* end = data + size;
    if (!rle) {
        for (std::size_t i = 0; i < pixels; ++i, p += bytesPerPixel) TgaPixel(h, p, palette, place(i));
        return true;
    }
    for (std::size_t i = 0; i < pixels;) {
        if (p >= end) return Fail(why, "the TGA run-length data is truncated");
        const std::uint8_t packet = *p++;
        const std::size_t count = std::min<std::size_t>((packet & 0x7Fu) + 1u, pixels - i);
        const std::size_t need = (packet & 0x80) ? bytesPerPixel : count * bytesPerPixel;
        if (static_cast<std::size_t>(end - p) < need) return Fail(why, "the TGA run-length data is truncated");
        if (packet & 0x80) {
            std::uint8_t texel[4];
            TgaPixel(h, p, palette, texel);
            for (std::size_t k = 0; k < count; ++k) std::memcpy(place(i + k), texel, 4);
            p += bytesPerPixel;
        } else {
            for (std::size_t k = 0; k < count; ++k, p += bytesPerPixel) TgaPixel(h, p, palette, place(i + k));
        }
        i += count;
    }
    return true;
}

// ---- BMP ----

bool DecodeBmp(const std::uint8_t* data, std::size_t size, const Limits& limits, Image& image, std::string& why)
{
    if (size < 26) return Fail(why, "the BMP header is truncated");
    const std::uint32_t offset = U32(data + 10);
    const std::uint32_t headerSize = U32(data + 14);
    if (headerSize != 12 && headerSize != 40 && headerSize != 52 && headerSize != 56 && headerSize != 108 &&
        headerSize != 124)
        return Fail(why, "the BMP header has an unknown size (" + std::to_string(headerSize) + ")");
    if (size < 14 + static_cast<std::size_t>(headerSize)) return Fail(why, "the BMP header is truncated");
    const std::uint8_t* info = data + 14;
    std::int64_t width, height;
    unsigned planes, bits;
    std::uint32_t compression = 0, colorsUsed = 0;
    if (headerSize == 12) {
        width = U16(info + 4);
        height = U16(info + 6);
        planes = U16(info + 8);
        bits = U16(info + 10);
    } else {
        width = static_cast<std::int32_t>(U32(info + 4));
        height = static_cast<std::int32_t>(U32(info + 8));
        planes = U16(info + 12);
        bits = U16(info + 14);
        compression = U32(info + 16);
        colorsUsed = U32(info + 32);
    }
    const bool topFirst = height < 0;
    const std::int64_t rows = topFirst ? -height : height;
    if (width < 0) return Fail(why, "the BMP width is negative");
    if (!CheckDimensions("BMP", static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(rows), limits, why))
        return false;
    if (planes != 1) return Fail(why, "the BMP header is damaged (" + std::to_string(planes) + " planes)");
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
        return Fail(why, "a BMP file with " + std::to_string(bits) + " bits a pixel");
    const bool bitfields = compression == 3 || compression == 6;
    if (compression != 0 && !bitfields)
        return Fail(why, "compressed BMP files are not read (compression " + std::to_string(compression) + ")");
    if (bitfields && bits != 16 && bits != 32) return Fail(why, "BMP bit fields need 16 or 32 bits a pixel");

    // Masks: in the header from version 2 on, after a version 1 header otherwise.
    std::uint32_t masks[4] = {0, 0, 0, 0};
    std::size_t paletteAt = 14 + static_cast<std::size_t>(headerSize);
    if (bitfields) {
        const std::size_t count = compression == 6 || headerSize >= 56 ? 4 : 3;
        const std::size_t at = headerSize == 40 ? paletteAt : 14 + 40;
        if (at + count * 4 > size) return Fail(why, "the BMP bit fields are truncated");
        for (std::size_t i = 0; i < count; ++i) masks[i] = U32(data + at + i * 4);
        if (headerSize == 40) paletteAt += count * 4;
    } else if (bits == 16) {
        masks[0] = 0x7C00;
        masks[1] = 0x03E0;
        masks[2] = 0x001F;
    } else if (bits == 32) {
        masks[0] = 0x00FF0000;
        masks[1] = 0x0000FF00;
        masks[2] = 0x000000FF;
        if (headerSize >= 56) masks[3] = U32(info + 52);  // an alpha mask stands without bit fields
    }
    Channel channels[4];
    for (int c = 0; c < 4; ++c)
        if (!MakeChannel(masks[c], bits, channels[c])) return Fail(why, "a BMP colour mask is not contiguous");
    if (Overlap(channels, 4)) return Fail(why, "the BMP colour masks overlap");

    std::vector<std::uint8_t> palette;
    if (bits <= 8) {
        const std::uint32_t most = 1u << bits;
        if (colorsUsed > most) return Fail(why, "the BMP palette has more colours than its indices reach");
        const std::size_t entries = colorsUsed ? colorsUsed : most;
        const std::size_t entry = headerSize == 12 ? 3 : 4;
        if (paletteAt + entries * entry > size) return Fail(why, "the BMP palette is truncated");
        palette.assign(most * 4, 0);
        for (std::size_t i = 0; i < entries; ++i) {
            const std::uint8_t* e = data + paletteAt + i * entry;
            palette[i * 4] = e[2];
            palette[i * 4 + 1] = e[1];
            palette[i * 4 + 2] = e[0];
            palette[i * 4 + 3] = 255;
        }
        for (std::size_t i = entries; i < most; ++i) palette[i * 4 + 3] = 255;
    }
    const std::uint64_t rowBytes = (static_cast<std::uint64_t>(width) * bits + 31) / 32 * 4;
    const std::uint64_t need = rowBytes * static_cast<std::uint64_t>(rows);
    if (offset < 14 + static_cast<std::uint64_t>(headerSize) || offset > size || size - offset < need)
        return Fail(why, "the BMP pixel data is truncated (" + std::to_string(size > offset ? size - offset : 0) +
                             " bytes for a " + Dimensions(static_cast<std::uint64_t>(width),
                                                          static_cast<std::uint64_t>(rows)) + " image)");
    image.width = static_cast<std::uint32_t>(width);
    image.height = static_cast<std::uint32_t>(rows);
    image.channels = channels[3].bits ? 4 : 3;
    const std::size_t w = image.width;
    image.rgba.resize(w * image.height * 4);
    for (std::size_t row = 0; row < image.height; ++row) {
        const std::uint8_t* src = data + offset + row * rowBytes;
        const std::size_t y = topFirst ? row : image.height - 1 - row;
        std::uint8_t* out = &image.rgba[y * w * 4];
        for (std::size_t x = 0; x < w; ++x, out += 4) {
            if (bits <= 8) {
                const std::size_t bit = x * bits;
                const unsigned index = (src[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
                std::memcpy(out, &palette[index * 4u], 4);
            } else if (bits == 24) {
                out[0] = src[x * 3 + 2];
                out[1] = src[x * 3 + 1];
                out[2] = src[x * 3];
                out[3] = 255;
            } else {
                const std::uint32_t v = bits == 16 ? U16(src + x * 2) : U32(src + x * 4);
                for (int c = 0; c < 4; ++c) out[c] = Extract(v, channels[c], c == 3 ? 255 : 0);
            }
        }
    }
    return true;
}

// ---- PNG (libpng) ----

bool DecodePng(const std::uint8_t* data, std::size_t size, const Limits& limits, Image& image, std::string& why)
{
    png_image png;
    std::memset(&png, 0, sizeof(png));
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&png, data, size))
        return Fail(why, std::string("the PNG file is damaged: ") + png.message);
    if (!CheckDimensions("PNG", png.width, png.height, limits, why)) {
        png_image_free(&png);
        return false;
    }
    // Deflate expands at most about 1032 times; a file too short for the rows it declares (one
    // bit a pixel, a filter byte a row) is damaged, and refused before the pixels are allocated.
    const std::uint64_t leastRaw = static_cast<std::uint64_t>(png.height) * (1 + (png.width + 7ull) / 8);
    if (leastRaw > static_cast<std::uint64_t>(size) * 1100 + 1024) {
        png_image_free(&png);
        return Fail(why, "the PNG file is too short for a " + Dimensions(png.width, png.height) + " image");
    }
    image.channels = ((png.format & PNG_FORMAT_FLAG_COLOR) ? 3 : 1) + ((png.format & PNG_FORMAT_FLAG_ALPHA) ? 1 : 0);
    png.format = PNG_FORMAT_RGBA;
    // Sixteen-bit samples without a gamma of their own are taken as they are (their top byte),
    // not as linear light to be gamma-encoded.
    png.flags |= PNG_IMAGE_FLAG_16BIT_sRGB;
    image.width = png.width;
    image.height = png.height;
    image.rgba.resize(static_cast<std::size_t>(png.width) * png.height * 4);
    if (!png_image_finish_read(&png, nullptr, image.rgba.data(), 0, nullptr)) {
        image.rgba.clear();
        return Fail(why, std::string("the PNG file is damaged: ") + png.message);
    }
    return true;
}

// ---- JPEG (libjpeg) ----

struct JpegErrors {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

[[noreturn]] void JpegStop(j_common_ptr cinfo)
{
    JpegErrors* errors = reinterpret_cast<JpegErrors*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, errors->message);
    std::longjmp(errors->jump, 1);
}

// Warnings mean damaged data (a premature end, a corrupt segment): refused as errors are.
void JpegMessage(j_common_ptr cinfo, int level)
{
    if (level < 0) JpegStop(cinfo);
}

// Progressive files may hold any number of scans, each a pass over the image: bound them.
void JpegProgress(j_common_ptr cinfo)
{
    if (cinfo->is_decompressor && reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number > 256) {
        JpegErrors* errors = reinterpret_cast<JpegErrors*>(cinfo->err);
        std::snprintf(errors->message, sizeof(errors->message), "more than 256 scans");
        std::longjmp(errors->jump, 1);
    }
}

// The steps after the set-up; a long jump from libjpeg leaves through this frame to the one of
// DecodeJpegFrame, so no object with a destructor lives here across a libjpeg call. Never inlined:
// the frame that calls setjmp holds nothing but the decompressor and its error manager.
[[gnu::noinline]] bool DecodeJpegSteps(jpeg_decompress_struct& cinfo, std::size_t size, const Limits& limits,
                                       Image& image, std::string& why, std::vector<std::uint8_t>& row)
{
    jpeg_read_header(&cinfo, TRUE);
    bool usable = CheckDimensions("JPEG", cinfo.image_width, cinfo.image_height, limits, why);
    if (usable && cinfo.arith_code) usable = Fail(why, "arithmetic-coded JPEG files are not read");
    // Each 8x8 block takes at least one bit of Huffman code: a file shorter than that is damaged.
    const std::uint64_t blocks = ((cinfo.image_width + 7ull) / 8) * ((cinfo.image_height + 7ull) / 8);
    if (usable && blocks / 8 > size)
        usable = Fail(why, "the JPEG file is too short for a " + Dimensions(cinfo.image_width, cinfo.image_height) +
                               " image");
    if (!usable) return false;
    image.channels = cinfo.num_components == 1 ? 1 : 3;
    cinfo.out_color_space = JCS_EXT_RGBA;
    jpeg_start_decompress(&cinfo);
    image.width = cinfo.output_width;
    image.height = cinfo.output_height;
    const std::size_t rowBytes = static_cast<std::size_t>(image.width) * 4;
    row.resize(rowBytes);
    // The rows are appended as they are decoded, so damaged data costs no more than it holds.
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW out = row.data();
        if (jpeg_read_scanlines(&cinfo, &out, 1) != 1) {
            why = "the JPEG file is damaged: no more rows";
            return false;
        }
        try {
            image.rgba.insert(image.rgba.end(), row.begin(), row.end());
        } catch (const std::bad_alloc&) {
            why = "out of memory";
            return false;
        }
    }
    jpeg_finish_decompress(&cinfo);
    return true;
}

[[gnu::noinline]] void JpegDamaged(std::string& why, const char* message)
{
    why = std::string("the JPEG file is damaged: ") + message;
}

// Kept apart from any object with a destructor: a long jump leaves this frame only.
bool DecodeJpegFrame(const std::uint8_t* data, std::size_t size, const Limits& limits, Image& image, std::string& why,
                     std::vector<std::uint8_t>& row)
{
    jpeg_decompress_struct cinfo;
    JpegErrors errors;
    jpeg_progress_mgr progress;
    errors.message[0] = '\0';
    cinfo.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = JpegStop;
    errors.manager.emit_message = JpegMessage;
    progress.progress_monitor = JpegProgress;
    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&cinfo);
        JpegDamaged(why, errors.message);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    cinfo.progress = &progress;
    jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
    const bool decoded = DecodeJpegSteps(cinfo, size, limits, image, why, row);
    jpeg_destroy_decompress(&cinfo);
    return decoded;
}

bool DecodeJpeg(const std::uint8_t* data, std::size_t size, const Limits& limits, Image& image, std::string& why)
{
    if (size > 0xFFFFFFFFull) return Fail(why, "the JPEG file is too large");
    std::vector<std::uint8_t> row;
    if (DecodeJpegFrame(data, size, limits, image, why, row)) return true;
    image.rgba.clear();
    return false;
}

bool StartsWith(const std::uint8_t* data, std::size_t size, const char* magic, std::size_t length)
{
    return size >= length && std::memcmp(data, magic, length) == 0;
}

} // namespace

const char* FileFormatName(FileFormat format)
{
    switch (format) {
    case FileFormat::Bmp: return "BMP";
    case FileFormat::Png: return "PNG";
    case FileFormat::Tga: return "TGA";
    case FileFormat::Dds: return "DDS";
    case FileFormat::Jpeg: return "JPEG";
    case FileFormat::Gif: return "GIF";
    case FileFormat::Pnm: return "PNM";
    case FileFormat::Pfm: return "PFM";
    case FileFormat::Hdr: return "Radiance HDR";
    case FileFormat::Tiff: return "TIFF";
    case FileFormat::Psd: return "PSD";
    default: return "unknown";
    }
}

FileFormat Identify(const std::uint8_t* data, std::size_t size)
{
    if (!data) return FileFormat::Unknown;
    if (StartsWith(data, size, "DDS ", 4)) return FileFormat::Dds;
    if (StartsWith(data, size, "\x89PNG\r\n\x1a\n", 8)) return FileFormat::Png;
    if (StartsWith(data, size, "\xFF\xD8\xFF", 3)) return FileFormat::Jpeg;
    if (StartsWith(data, size, "BM", 2)) return FileFormat::Bmp;
    if (StartsWith(data, size, "GIF87a", 6) || StartsWith(data, size, "GIF89a", 6)) return FileFormat::Gif;
    if (StartsWith(data, size, "II*\0", 4) || StartsWith(data, size, "MM\0*", 4)) return FileFormat::Tiff;
    if (StartsWith(data, size, "8BPS", 4)) return FileFormat::Psd;
    if (StartsWith(data, size, "#?RADIANCE", 10) || StartsWith(data, size, "#?RGBE", 6)) return FileFormat::Hdr;
    if (size >= 2 && data[0] == 'P' && (data[1] == 'F' || data[1] == 'f')) return FileFormat::Pfm;
    if (size >= 2 && data[0] == 'P' && data[1] >= '1' && data[1] <= '7') return FileFormat::Pnm;
    TgaHeader header;
    std::string why;
    if (ParseTgaHeader(data, size, header, why) && header.width && header.height) return FileFormat::Tga;
    return FileFormat::Unknown;
}

std::uint32_t FullChainLevels(std::uint32_t width, std::uint32_t height)
{
    std::uint32_t levels = 1;
    for (std::uint32_t s = width > height ? width : height; s > 1; s >>= 1) ++levels;
    return levels;
}

std::uint64_t MaxFileBytes(const Limits& limits)
{
    auto chain = [](std::uint64_t w, std::uint64_t h) {
        std::uint64_t bytes = 0;
        for (;;) {
            bytes += w * h * 4;
            if (w == 1 && h == 1) return bytes;
            w = w > 1 ? w / 2 : 1;
            h = h > 1 ? h / 2 : 1;
        }
    };
    const std::uint64_t flat = static_cast<std::uint64_t>(limits.maxWidth) * limits.maxHeight * 8;
    const std::uint64_t cube = 128 + 6 * chain(limits.maxCubeEdge, limits.maxCubeEdge);
    return std::max(flat, cube) + (std::uint64_t{1} << 20);
}

FileRead ReadWholeFile(const std::string& path, std::uint64_t maxBytes, std::vector<std::uint8_t>& bytes,
                       std::uint64_t& size)
{
    bytes.clear();
    size = 0;
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return FileRead::CannotOpen;
    const std::streamoff length = in.tellg();
    if (length < 0) return FileRead::Failed;
    size = static_cast<std::uint64_t>(length);
    if (size > maxBytes || size > std::numeric_limits<std::size_t>::max()) return FileRead::TooLong;
    try {
        bytes.resize(static_cast<std::size_t>(size));
    } catch (const std::bad_alloc&) {
        return FileRead::Failed;
    }
    in.seekg(0);
    if (size && !in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size))) {
        bytes.clear();
        return FileRead::Failed;
    }
    return FileRead::Ok;
}

std::vector<std::uint8_t> HalveRgba(const std::vector<std::uint8_t>& src, std::uint32_t w, std::uint32_t h)
{
    const std::uint32_t nw = std::max<std::uint32_t>(1, w / 2), nh = std::max<std::uint32_t>(1, h / 2);
    std::vector<std::uint8_t> out(static_cast<std::size_t>(nw) * nh * 4);
    for (std::uint32_t y = 0; y < nh; ++y)
        for (std::uint32_t x = 0; x < nw; ++x)
            for (std::size_t c = 0; c < 4; ++c) {
                unsigned sum = 0;
                for (std::uint32_t dy = 0; dy < 2; ++dy)
                    for (std::uint32_t dx = 0; dx < 2; ++dx) {
                        const std::uint32_t sx = std::min(w - 1, x * 2 + dx), sy = std::min(h - 1, y * 2 + dy);
                        sum += src[(static_cast<std::size_t>(sy) * w + sx) * 4 + c];
                    }
                out[(static_cast<std::size_t>(y) * nw + x) * 4 + c] = static_cast<std::uint8_t>((sum + 2) / 4);
            }
    return out;
}

namespace {

bool DecodeAny(const std::uint8_t* data, std::size_t size, const Limits& limits, Image& image, std::string& why)
{
    switch (image.format) {
    case FileFormat::Bmp: return DecodeBmp(data, size, limits, image, why);
    case FileFormat::Png: return DecodePng(data, size, limits, image, why);
    case FileFormat::Tga: return DecodeTga(data, size, limits, image, why);
    case FileFormat::Jpeg: return DecodeJpeg(data, size, limits, image, why);
    case FileFormat::Unknown: {
        // Say why a would-be TGA file was not one.
        TgaHeader header;
        if (size >= 18 && ParseTgaHeader(data, size, header, why) &&
            !CheckDimensions("TGA", header.width, header.height, limits, why))
            return false;
        return Fail(why, "not an image file of a known format");
    }
    default: return Fail(why, std::string(FileFormatName(image.format)) + " files are not read");
    }
}

// Runs a reader: Ok where it reads the file, Refused where it refuses it and OutOfMemory where an
// allocation fails; anything but Ok leaves no pixels behind.
template <typename AnyImage, typename Read>
Result Guarded(AnyImage& image, std::string& why, Read read)
{
    try {
        if (read()) return Result::Ok;
        image.rgba.clear();
        return Result::Refused;
    } catch (const std::bad_alloc&) {
        image.rgba.clear();
        why = "out of memory";
        return Result::OutOfMemory;
    }
}

} // namespace

Result DecodeImage(const std::uint8_t* data, std::size_t size, const Limits& limits, Image& image, std::string& why)
{
    image = Image();
    image.format = Identify(data, size);
    return Guarded(image, why, [&] { return DecodeAny(data, size, limits, image, why); });
}

namespace {

bool ReadDds(const std::uint8_t* data, std::size_t size, const Limits& limits, DdsImage& image, std::string& why)
{
    if (!data || size < 128 || std::memcmp(data, "DDS ", 4) != 0) return Fail(why, "not a DDS file");
    if (U32(data + 4) != 124 || U32(data + 76) != 32) return Fail(why, "the DDS header is damaged");
    const std::uint32_t flags = U32(data + 8), height = U32(data + 12), width = U32(data + 16);
    const std::uint32_t pfFlags = U32(data + 80), bits = U32(data + 88);
    const std::uint32_t caps2 = U32(data + 112);
    const std::uint32_t mipMapCount = 0x20000, cubeMap = 0x200, allFaces = 0xFC00, volume = 0x200000;
    const std::uint32_t alphaPixels = 0x1, fourCC = 0x4, rgb = 0x40;
    if (caps2 & volume) return Fail(why, "volume DDS files are not read");
    if ((pfFlags & fourCC) || !(pfFlags & rgb) || bits != 32)
        return Fail(why, "only uncompressed 32-bit DDS files are read");
    image.cube = (caps2 & cubeMap) != 0;
    if (image.cube && (caps2 & allFaces) != allFaces) return Fail(why, "a DDS cube map without all six faces");
    if (image.cube && width != height)
        return Fail(why, "a DDS cube map with faces that are not square (" + Dimensions(width, height) + ")");
    Limits own = limits;
    if (image.cube) own.maxWidth = own.maxHeight = std::min(limits.maxCubeEdge, std::min(limits.maxWidth, limits.maxHeight));
    if (!CheckDimensions("DDS", width, height, own, why)) return false;
    const std::uint32_t full = FullChainLevels(width, height);
    std::uint32_t levels = 1;
    if (flags & mipMapCount) {
        const std::uint32_t count = U32(data + 28);
        if (count > full)
            return Fail(why, "the DDS file claims " + std::to_string(count) + " mip levels; a " +
                                 Dimensions(width, height) + " image has at most " + std::to_string(full));
        levels = count ? count : 1;
    }
    Channel channels[4];
    for (int c = 0; c < 4; ++c)
        if (!MakeChannel(U32(data + 92 + 4 * c), 32, channels[c]))
            return Fail(why, "a DDS colour mask is not contiguous");
    if (!(pfFlags & alphaPixels)) channels[3] = Channel();
    if (Overlap(channels, 4)) return Fail(why, "the DDS colour masks overlap");
    if (!channels[0].bits && !channels[1].bits && !channels[2].bits) return Fail(why, "the DDS colour masks are empty");
    image.width = width;
    image.height = height;
    image.levels = levels;
    image.alpha = channels[3].bits != 0;
    for (int c = 0; c < 4; ++c) image.masks[c] = channels[c].mask;
    const std::uint32_t faces = image.cube ? 6 : 1;
    std::uint64_t need = 0;
    for (std::uint32_t l = 0; l < levels; ++l)
        need += static_cast<std::uint64_t>(image.LevelWidth(l)) * image.LevelHeight(l) * 4;
    need *= faces;
    if (need > size - 128)
        return Fail(why, "the DDS data is truncated (" + std::to_string(size - 128) + " of " + std::to_string(need) +
                             " bytes)");
    std::size_t at = 128;
    image.rgba.reserve(static_cast<std::size_t>(faces) * levels);
    for (std::uint32_t f = 0; f < faces; ++f)
        for (std::uint32_t l = 0; l < levels; ++l) {
            const std::size_t count = static_cast<std::size_t>(image.LevelWidth(l)) * image.LevelHeight(l);
            std::vector<std::uint8_t> rgba(count * 4);
            for (std::size_t p = 0; p < count; ++p, at += 4) {
                const std::uint32_t v = U32(data + at);
                for (std::size_t c = 0; c < 4; ++c) rgba[p * 4 + c] = Extract(v, channels[c], c == 3 ? 255 : 0);
            }
            image.rgba.push_back(std::move(rgba));
        }
    return true;
}

} // namespace

Result DecodeDds(const std::uint8_t* data, std::size_t size, const Limits& limits, DdsImage& image, std::string& why)
{
    image = DdsImage();
    return Guarded(image, why, [&] { return ReadDds(data, size, limits, image, why); });
}

} // namespace image
} // namespace WavoraStandIn
