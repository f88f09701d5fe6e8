#include "rar5.h"

#include <algorithm>
#include <array>
#include <stdexcept>

namespace rar5 {
namespace {

// Header types and flags of the container.
constexpr std::uint64_t kMainHeader = 1, kFileHeader = 2, kServiceHeader = 3, kEncryptionHeader = 4, kEndHeader = 5;
constexpr std::uint64_t kHasExtra = 0x0001, kHasData = 0x0002, kSplitBefore = 0x0008, kSplitAfter = 0x0010;
constexpr std::uint64_t kFileIsDirectory = 0x0001, kFileHasTime = 0x0002, kFileHasCrc = 0x0004;
constexpr std::uint64_t kArchiveIsVolume = 0x0001, kArchiveHasVolumeNumber = 0x0002;
constexpr std::uint64_t kHostWindows = 0;
constexpr std::uint64_t kAttributeArchive = 0x20;
constexpr std::uint64_t kMethodMask = 0x0380;

std::array<std::uint32_t, 256> MakeCrcTable() {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1U) ? 0xEDB88320U ^ (c >> 1) : c >> 1;
    table[i] = c;
  }
  return table;
}

void AppendU32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// Appends one block: CRC-32, size vint, then `body` (type, flags, fields).
void AppendBlock(std::vector<std::uint8_t>& out, const std::vector<std::uint8_t>& body) {
  std::vector<std::uint8_t> sized;
  AppendVint(sized, body.size());
  sized.insert(sized.end(), body.begin(), body.end());
  AppendU32(out, Crc32(sized));
  out.insert(out.end(), sized.begin(), sized.end());
}

// Bounds-checked reading over the archive bytes; every overrun is a FormatError.
class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  std::size_t Position() const { return pos_; }
  bool AtEnd() const { return pos_ == bytes_.size(); }
  std::size_t Remaining() const { return bytes_.size() - pos_; }

  std::uint32_t U32() {
    Need(4);
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(bytes_[pos_ + i]) << (8 * i);
    pos_ += 4;
    return v;
  }
  std::uint64_t Vint() {
    std::uint64_t v = 0;
    for (unsigned shift = 0; shift < 64; shift += 7) {
      Need(1);
      std::uint8_t b = bytes_[pos_++];
      v |= static_cast<std::uint64_t>(b & 0x7F) << shift;
      if ((b & 0x80) == 0) return v;
    }
    throw FormatError("damaged header (overlong number)");
  }
  std::span<const std::uint8_t> Bytes(std::uint64_t count) {
    if (count > Remaining()) throw FormatError("unexpected end of archive");
    auto part = bytes_.subspan(pos_, static_cast<std::size_t>(count));
    pos_ += static_cast<std::size_t>(count);
    return part;
  }
  void Seek(std::size_t pos) { pos_ = pos; }

 private:
  void Need(std::size_t n) const {
    if (n > Remaining()) throw FormatError("unexpected end of archive");
  }
  std::span<const std::uint8_t> bytes_;
  std::size_t pos_ = 0;
};

}  // namespace

std::uint32_t Crc32(std::span<const std::uint8_t> bytes, std::uint32_t crc) {
  static const std::array<std::uint32_t, 256> table = MakeCrcTable();
  crc = ~crc;
  for (std::uint8_t b : bytes) crc = table[(crc ^ b) & 0xFFU] ^ (crc >> 8);
  return ~crc;
}

void AppendVint(std::vector<std::uint8_t>& out, std::uint64_t value) {
  while (value >= 0x80) {
    out.push_back(static_cast<std::uint8_t>((value & 0x7F) | 0x80));
    value >>= 7;
  }
  out.push_back(static_cast<std::uint8_t>(value));
}

std::vector<std::uint8_t> WriteStoredArchive(const std::vector<Entry>& entries) {
  std::vector<std::uint8_t> out(std::begin(kSignature), std::end(kSignature));

  std::vector<std::uint8_t> main;
  AppendVint(main, kMainHeader);
  AppendVint(main, 0);  // header flags
  AppendVint(main, 0);  // archive flags
  AppendBlock(out, main);

  for (const Entry& e : entries) {
    if (e.name.empty()) throw std::invalid_argument("entry without a name");
    std::vector<std::uint8_t> file;
    AppendVint(file, kFileHeader);
    AppendVint(file, kHasData);
    AppendVint(file, e.data.size());  // data size
    AppendVint(file, kFileHasCrc);
    AppendVint(file, e.data.size());  // unpacked size
    AppendVint(file, kAttributeArchive);
    AppendU32(file, Crc32(e.data));
    AppendVint(file, 0);  // compression: format version 0, method 0 (store)
    AppendVint(file, kHostWindows);
    AppendVint(file, e.name.size());
    file.insert(file.end(), e.name.begin(), e.name.end());
    AppendBlock(out, file);
    out.insert(out.end(), e.data.begin(), e.data.end());
  }

  std::vector<std::uint8_t> end;
  AppendVint(end, kEndHeader);
  AppendVint(end, 0);  // header flags
  AppendVint(end, 0);  // end-of-archive flags: last volume
  AppendBlock(out, end);
  return out;
}

std::vector<ReadEntry> ReadStoredArchive(std::span<const std::uint8_t> archive) {
  Reader r(archive);
  auto sig = r.Bytes(sizeof kSignature);
  if (!std::equal(sig.begin(), sig.end(), std::begin(kSignature))) throw FormatError("not a RAR5 archive");

  std::vector<ReadEntry> entries;
  bool seen_main = false;
  while (true) {
    if (r.AtEnd()) throw FormatError("unexpected end of archive (no end-of-archive header)");
    std::uint32_t stored_crc = r.U32();
    std::size_t size_pos = r.Position();
    std::uint64_t header_size = r.Vint();
    std::size_t body_pos = r.Position();
    if (header_size == 0 || header_size > 0x200000) throw FormatError("damaged header (size)");
    r.Bytes(header_size);
    std::size_t header_end = r.Position();
    if (Crc32(archive.subspan(size_pos, header_end - size_pos)) != stored_crc)
      throw FormatError("damaged header (CRC mismatch)");

    // The header is intact; its fields must still lie inside it.
    Reader h(archive.first(header_end));
    h.Seek(body_pos);
    std::uint64_t type = h.Vint();
    std::uint64_t flags = h.Vint();
    std::uint64_t extra_size = (flags & kHasExtra) ? h.Vint() : 0;
    std::uint64_t data_size = (flags & kHasData) ? h.Vint() : 0;
    if (h.Position() > header_end || extra_size > header_end - h.Position())
      throw FormatError("damaged header (fields)");
    if (flags & (kSplitBefore | kSplitAfter)) throw FormatError("multi-volume archives are not supported");

    if (!seen_main && type != kMainHeader) throw FormatError("missing main archive header");
    if (type == kMainHeader) {
      std::uint64_t archive_flags = h.Vint();
      if (archive_flags & (kArchiveIsVolume | kArchiveHasVolumeNumber))
        throw FormatError("multi-volume archives are not supported");
      seen_main = true;
    } else if (type == kEncryptionHeader) {
      throw FormatError("encrypted archives are not supported");
    } else if (type == kEndHeader) {
      return entries;
    } else if (type == kFileHeader) {
      ReadEntry e;
      std::uint64_t file_flags = h.Vint();
      std::uint64_t unpacked = h.Vint();
      h.Vint();  // attributes
      if (file_flags & kFileHasTime) h.U32();
      std::uint32_t data_crc = (file_flags & kFileHasCrc) ? h.U32() : 0;
      std::uint64_t compression = h.Vint();
      h.Vint();  // host system
      std::uint64_t name_size = h.Vint();
      auto name = h.Bytes(name_size);
      if (h.Position() + extra_size > header_end) throw FormatError("damaged header (name)");
      e.name.assign(name.begin(), name.end());
      e.is_directory = (file_flags & kFileIsDirectory) != 0;
      if ((compression & kMethodMask) != 0)
        throw FormatError("compressed entry (only stored entries are supported): " + e.name);
      auto data = r.Bytes(data_size);
      if (!e.is_directory && unpacked != data_size) throw FormatError("damaged header (sizes): " + e.name);
      e.data.assign(data.begin(), data.end());
      e.crc_ok = !(file_flags & kFileHasCrc) || Crc32(data) == data_crc;
      entries.push_back(std::move(e));
      continue;
    } else if (type != kServiceHeader) {
      // Unknown blocks carry their own size and are skipped, data included.
    }
    r.Bytes(data_size);
  }
}

}  // namespace rar5
