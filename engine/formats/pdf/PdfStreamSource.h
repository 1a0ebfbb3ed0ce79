#pragma once

#include "io/ByteSource.h"

class DecodeBudget;
class Stream;  // Poppler's

// The decoded bytes of one PDF stream (an embedded file, the XMP metadata, a
// page's content), pulled block by block as they are read, so no stream is
// ever held whole. Each byte is paid for from `budget`; the source ends
// early, incomplete, when the budget is spent or the run stops.
class PdfStreamSource : public ByteSource {
public:
    PdfStreamSource(Stream* stream, DecodeBudget& budget);
    ~PdfStreamSource() override;
    PdfStreamSource(const PdfStreamSource&) = delete;
    PdfStreamSource& operator=(const PdfStreamSource&) = delete;

    std::size_t read(std::uint8_t* buffer, std::size_t capacity) override;
    bool complete() const override { return !FCut; }

    // Reads to the end, keeping nothing; false when cut short.
    bool drain();

private:
    Stream* FStream;
    DecodeBudget& FBudget;
    bool FEnded = false;
    bool FCut = false;
};
