/*
 * Builds test inputs as bytes: a little-endian TIFF from a TiffLayout, arrays as little-endian
 * bytes, and random damage to a byte string or line edits of a text. tiffBytes lays out the
 * header, then the pixel bytes, then one directory, then the entry values too large for their
 * field, so that each pixel byte sits at a known offset. mutate applies one randomly chosen change
 * per call, drawing every choice from the caller's generator.
 */
#include "support/hostile_files.h"

#include <cstring>
#include <vector>

namespace {

// One directory entry: `values` holds `count` values, written 2 bytes each when `type` is 3 and 4
// bytes otherwise.
struct Entry {
  std::uint16_t tag, type;  // type 3 SHORT, 4 LONG
  std::uint32_t count;
  std::vector<std::uint32_t> values;
};

// Low byte first, so 42 becomes 0x2A 0x00.
void put16(std::string& s, std::uint16_t v) {
  s.push_back((char)(v & 0xFF));
  s.push_back((char)(v >> 8));
}
void put32(std::string& s, std::uint32_t v) {
  for (int k = 0; k < 4; ++k) s.push_back((char)((v >> (8 * k)) & 0xFF));
}

// Repeats `value` `count` times, for tags with one value per sample such as 258 and 339.
Entry shortEntry(std::uint16_t tag, std::uint16_t value, std::uint32_t count = 1) {
  return Entry{tag, 3, count, std::vector<std::uint32_t>(count, value)};
}
Entry longEntry(std::uint16_t tag, std::uint32_t value) { return Entry{tag, 4, 1, {value}}; }

// With even chance, picks in the first 64 bytes (or the whole string when shorter) or anywhere;
// for size 1000 that is rng() % 64 or rng() % 1000. An empty string gives 0.
size_t position(std::mt19937& rng, size_t size) {
  if (size == 0) return 0;
  const size_t limit = (rng() & 1) ? (size < 64 ? size : 64) : size;
  return rng() % limit;
}

}  // namespace

std::string tiffBytes(const TiffLayout& t) {
  // Offsets and counts are 4 bytes in a classic TIFF, 8 in a BigTIFF; so is the value field of an
  // entry, which holds the values that fit in it.
  const size_t wide = t.bigTiff ? 8 : 4;
  // In BigTIFF the 32-bit value is followed by 4 zero bytes, so offsets and counts above 32 bits
  // cannot be written.
  const auto putWide = [&](std::string& s, std::uint32_t v) {
    put32(s, v);
    if (t.bigTiff) put32(s, 0);
  };
  // The BigTIFF header is "II", 43, 8, 0 and an 8-byte offset: 16 bytes against 8.
  const std::uint32_t dataOffset = t.bigTiff ? 16 : 8;
  // The directory follows the pixel bytes directly, whatever `pixelOffset` says.
  const std::uint32_t ifdOffset = dataOffset + (std::uint32_t)t.pixels.size();
  const std::uint32_t at = t.pixelOffset >= 0 ? (std::uint32_t)t.pixelOffset : dataOffset;
  const std::vector<std::uint32_t> offsets = t.offsets.empty() ? std::vector<std::uint32_t>{at} : t.offsets;
  const std::vector<std::uint32_t> counts =
      t.byteCounts.empty() ? std::vector<std::uint32_t>{(std::uint32_t)t.pixels.size()} : t.byteCounts;
  const Entry offsetEntry{std::uint16_t(t.tiled ? 324 : 273), 4, (std::uint32_t)offsets.size(), offsets};
  const Entry countEntry{std::uint16_t(t.tiled ? 325 : 279), 4, (std::uint32_t)counts.size(), counts};
  std::vector<Entry> e = {longEntry(256, t.width), longEntry(257, t.height),
                          shortEntry(258, t.bitsPerSample, t.samplesPerPixel), shortEntry(259, t.compression),
                          shortEntry(262, t.photometric)};
  // Entries are pushed in ascending tag order, from 256 up to 339, with the strip and tile tags
  // placed where their numbers fall.
  if (!t.tiled) e.push_back(offsetEntry);
  e.push_back(shortEntry(277, t.samplesPerPixel));
  if (!t.tiled) e.push_back(longEntry(278, t.rowsPerStrip ? t.rowsPerStrip : t.height));
  if (!t.tiled) e.push_back(countEntry);
  e.push_back(shortEntry(284, t.planar));
  if (!t.colormap.empty())
    e.push_back(Entry{320, 3, (std::uint32_t)t.colormap.size(), {t.colormap.begin(), t.colormap.end()}});
  if (t.tiled || t.tileTagsOnStrips) {
    e.push_back(longEntry(322, t.tileWidth ? t.tileWidth : t.width));
    e.push_back(longEntry(323, t.tileLength ? t.tileLength : t.height));
  }
  if (t.tiled) {
    e.push_back(offsetEntry);
    e.push_back(countEntry);
  }
  e.push_back(shortEntry(339, t.sampleFormat, t.samplesPerPixel));

  // Values that do not fit the value field of an entry go after the directory.
  const std::uint32_t n = (std::uint32_t)e.size();
  // Where the directory ends: a count, 12 bytes per entry and a 4-byte next offset (BigTIFF: 8,
  // 20, 8). Eleven classic strip entries give 2 + 132 + 4 = 138 bytes.
  const std::uint32_t extra = ifdOffset + (t.bigTiff ? 8 + 20 * n + 8 : 2 + 12 * n + 4);
  std::string out = "II";
  put16(out, t.bigTiff ? 43 : 42);
  if (t.bigTiff) put16(out, 8), put16(out, 0);
  putWide(out, ifdOffset);
  out += t.pixels;
  std::string tail;
  t.bigTiff ? putWide(out, n) : put16(out, (std::uint16_t)n);
  for (const Entry& x : e) {
    put16(out, x.tag);
    put16(out, x.type);
    putWide(out, x.count);
    const size_t bytes = (x.type == 3 ? 2 : 4) * (size_t)x.count;
    std::string v;
    for (std::uint32_t value : x.values) x.type == 3 ? put16(v, (std::uint16_t)value) : put32(v, value);
    // Three 2-byte samples (6 bytes) overflow a classic 4-byte field and go to the tail, but fit
    // BigTIFF's 8.
    if (bytes <= wide) {
      v.resize(wide, '\0');
      out += v;
    } else {
      putWide(out, extra + (std::uint32_t)tail.size());
      tail += v;
    }
  }
  putWide(out, 0);  // no next directory
  return out + tail;
}

std::string littleEndianBytes(const std::uint16_t* values, size_t n) {
  std::string s;
  for (size_t k = 0; k < n; ++k) put16(s, values[k]);
  return s;
}

// memcpy copies the float's bit pattern without breaking aliasing rules.
std::string littleEndianBytes(const float* values, size_t n) {
  std::string s;
  for (size_t k = 0; k < n; ++k) {
    std::uint32_t bits;
    std::memcpy(&bits, &values[k], sizeof bits);
    put32(s, bits);
  }
  return s;
}

const char* mutationName(Mutation m) {
  switch (m) {
    case Mutation::BitFlips: return "bit flips";
    case Mutation::Truncation: return "truncation";
    case Mutation::Insertion: return "insertion";
  }
  return "?";
}

std::string mutate(const std::string& bytes, std::mt19937& rng, Mutation& kind) {
  static const char* const tokens[] = {"nan", "inf", "-inf", "1e39", "-", "\r", "\n", " ", "#", "0", "/",
                                       "99999999999", "65535", "32768", "P2", "\xff\xff\xff\x7f"};
  std::string s = bytes;
  kind = (Mutation)(rng() % 3);
  switch (kind) {
    case Mutation::BitFlips: {
      const int flips = 1 + (int)(rng() % 8);
      // A flip happens only while `s` is non-empty, so an empty input is returned unchanged.
      for (int k = 0; k < flips && !s.empty(); ++k) s[position(rng, s.size())] ^= (char)(1u << (rng() % 8));
      break;
    }
    case Mutation::Truncation:
      // Keeps a prefix shorter than the input, possibly empty.
      s.resize(position(rng, s.size()));
      break;
    case Mutation::Insertion: {
      std::string chunk;
      if (rng() & 1) {
        chunk = tokens[rng() % (sizeof tokens / sizeof *tokens)];
      } else {
        const int n = 1 + (int)(rng() % 16);
        for (int k = 0; k < n; ++k) chunk.push_back((char)(rng() & 0xFF));
      }
      // size + 1 lets the chunk also land after the last byte.
      s.insert(position(rng, s.size() + 1), chunk);
      break;
    }
  }
  return s;
}

// Splitting on each '\n' keeps a final empty line, so "a\nb\n" becomes {"a", "b", ""} and joins
// back to the same text when `edit` changes nothing.
std::string editLines(const std::string& text, const std::function<void(std::vector<std::string>&)>& edit) {
  std::vector<std::string> lines(1);
  for (char c : text)
    if (c == '\n')
      lines.emplace_back();
    else
      lines.back().push_back(c);
  edit(lines);
  std::string out;
  for (size_t k = 0; k < lines.size(); ++k) out += (k ? "\n" : "") + lines[k];
  return out;
}
