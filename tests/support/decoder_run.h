// A strip decoder's state over one file, created, fed and destroyed the
// way the reading plan drives it.
#pragma once

#include <cstdint>

#include "pixels/decoders.h"
#include "pixels/reader.h"
#include "tiff/file.h"
#include "tiff_builder.h"  // TempFile

namespace vt::test {

// One decoder state over one file, driven the way the reading plan drives
// it. The reader starts zero-filled; tests set the fields the decoder reads.
class DecoderRun {
public:
    DecoderRun(const StripDecoder& decoder, TiffReader* reader, const TempFile& file)
        : decoder_(decoder), reader_(reader), file_(file) {
        SetCurrentFile(file.handle(), kIntelOrder);
        state_ = decoder_.create(reader_);
    }
    ~DecoderRun() { decoder_.destroy(reader_, state_); }
    DecoderRun(const DecoderRun&) = delete;
    DecoderRun& operator=(const DecoderRun&) = delete;

    void Start(uint32_t offset) {
        SetCurrentFile(file_.handle(), kIntelOrder);
        decoder_.startChunk(reader_, state_, offset);
    }
    void Row(uint8_t* destination, uint32_t width, uint32_t rowBytes) {
        SetCurrentFile(file_.handle(), kIntelOrder);
        decoder_.decodeRows(reader_, state_, destination, width, rowBytes);
        // As the band assembly does after each row.
        if (reader_->layout.predictor) reader_->undoPredictor(destination, width, reader_->layout.samplesPerPixel);
    }
    void* state() const { return state_; }

private:
    const StripDecoder& decoder_;
    TiffReader* reader_;
    const TempFile& file_;
    void* state_ = nullptr;
};

}  // namespace vt::test
