// Writes a PNG row by row with libpng: only the row being written is held.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace cli {

struct PngLayout {
    uint32_t width = 0;
    uint32_t height = 0;
    int bitDepth = 8;
    int colorType = 0;                     // PNG_COLOR_TYPE_GRAY, _PALETTE or _RGB
    const uint8_t* hostPalette = nullptr;  // 768 bytes: 256 red, 256 green, 256 blue
    uint16_t resolutionUnit = 0;           // as the image summary gives it: 1 none, 2 inch, 3 centimetre
    uint32_t xResolution = 0;
    uint32_t yResolution = 0;
};

// Pixels per metre for a resolution in pixels per inch (unit 2) or per
// centimetre (unit 3); 0 for any other unit.
uint32_t PixelsPerMetre(uint16_t unit, uint32_t resolution);

class PngWriter {
public:
    PngWriter() = default;
    ~PngWriter();
    PngWriter(const PngWriter&) = delete;
    PngWriter& operator=(const PngWriter&) = delete;

    // Each returns false with libpng's message in error() when it fails.
    bool Begin(FILE* stream, const PngLayout& layout);
    bool WriteRow(const uint8_t* row);
    bool End();
    const std::string& error() const { return error_; }

private:
    bool Failed();  // takes the failure libpng left, after its long jump

    void* png_ = nullptr;      // png_structp
    void* info_ = nullptr;     // png_infop
    void* failure_ = nullptr;  // what the callbacks leave before libpng's long jump
    std::string error_;
};

}  // namespace cli
