// Hand-made and mutated input files for the hostile-input tests: TIFF files built byte by byte (so
// that their tags can lie), and seeded mutations of a file's bytes (bit flips, truncations,
// insertions).
#pragma once

#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

// A little-endian TIFF (classic, or BigTIFF) of one directory whose pixels are one strip (or, with
// tiled, one tile of the image's size) written right after the header; every field is written as
// given, true or not.
struct TiffLayout {
  std::uint32_t width = 4, height = 3;
  std::uint16_t bitsPerSample = 8, samplesPerPixel = 1, sampleFormat = 1;  // 1 unsigned, 2 signed, 3 float
  std::uint16_t compression = 1, photometric = 1, planar = 1;              // none, min-is-black, contiguous
  std::string pixels;                 // the bytes of the strip (or tile), or of them all
  std::int64_t pixelOffset = -1;      // where the strip is said to be; -1: where it is written
  bool tiled = false;                 // a tiled layout (one tile of width x height)
  bool tileTagsOnStrips = false;      // tile size tags added to the strip layout
  std::vector<std::uint16_t> colormap;  // a palette (photometric 3): all red, then green, then blue entries
  bool bigTiff = false;               // a BigTIFF: a 16-byte header, 20-byte directory entries
  std::uint32_t rowsPerStrip = 0;     // several strips; 0: the image's height
  std::uint32_t tileWidth = 0, tileLength = 0;  // several tiles; 0: the image's width, height
  // The strip (or tile) offsets and byte counts as written, as many as given; empty: one strip (or
  // tile) at pixelOffset (or where it is written) of the size of `pixels`.
  std::vector<std::uint32_t> offsets, byteCounts;
};
std::string tiffBytes(const TiffLayout& layout);

// The bytes of `values` as stored by a little-endian TIFF of that sample type.
std::string littleEndianBytes(const std::uint16_t* values, size_t n);
std::string littleEndianBytes(const float* values, size_t n);

enum class Mutation { BitFlips, Truncation, Insertion };
const char* mutationName(Mutation m);

// One seeded mutation of `bytes` (chosen by `rng`, its kind returned in `kind`): a few bit flips, a
// cut at some length, or a few bytes or a token ("nan", "inf", "1e39", "-", "\r", a huge number...)
// inserted; half of the positions fall in the first 64 bytes, where the headers are.
std::string mutate(const std::string& bytes, std::mt19937& rng, Mutation& kind);

// The lines of `text` (split at each '\n'; after a final one, an empty last line), changed by `edit`
// and joined again: for a table with a line removed, two lines swapped, a field dropped...
std::string editLines(const std::string& text, const std::function<void(std::vector<std::string>&)>& edit);
