// Telling a PNG from a Windows bitmap by the first bytes of the file, not by its
// name: a logo saved as "logo.bmp" that is really a PNG is still read as a PNG. The
// logo loader reads a Png with the PNG reader and anything else with the bitmap
// reader, as before (the bitmap reader does not insist on "BM" itself).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

enum class TImageFileKind {
    Png,    // the eight-byte PNG signature
    Bmp,    // starts with "BM"
    Other,  // anything else, a file shorter than its signature included
};

// Bytes needed to tell the kinds apart.
constexpr size_t ImageSignatureBytes = 8;

// The kind of a file whose first Size bytes are Head.
TImageFileKind ImageFileKindOf(const uint8_t* Head, size_t Size);

// The kind of the file at Path, from its first bytes. Raises EFileError ("Cannot
// open file %s") when it cannot be opened.
TImageFileKind ImageFileKindAt(const std::string& Path);
