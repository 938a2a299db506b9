// The check of a received binary property list. The bplist00 layout: an 8-byte header, the
// objects, a table of object offsets and a 32-byte trailer that locates the table. Every object
// is read once, so the check costs time in proportion to the bytes.
#include "platform/phone_link/bplist_shape.h"

#include <fmt/format.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "core/compat/std_compat.h"

namespace kestrava::phone_link {
namespace {

constexpr std::size_t kHeaderBytes = 8;
constexpr std::size_t kTrailerBytes = 32;
// Dates are seconds since 2001-01-01; the ones that cross exactly fit a signed 32-bit field.
constexpr double kFirstDateSeconds = -2147483648.0;
constexpr double kEndDateSeconds = 2147483648.0;

std::uint64_t readBigEndian(const std::uint8_t* p, std::size_t n) {
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < n; ++i) v = (v << 8) | p[i];
  return v;
}

class ShapeChecker {
 public:
  ShapeChecker(std::span<const std::uint8_t> bytes, const PlistShapeLimits& limits)
      : bytes_(bytes), limits_(limits) {}

  Status run() {
    if (bytes_.size() < kHeaderBytes + kTrailerBytes ||
        std::memcmp(bytes_.data(), "bplist00", kHeaderBytes) != 0) {
      return Status::error("the frame is not a binary property list (bplist00)");
    }
    const std::uint8_t* trailer = bytes_.data() + bytes_.size() - kTrailerBytes;
    offsetSize_ = trailer[6];
    refSize_ = trailer[7];
    const std::uint64_t count = readBigEndian(trailer + 8, 8);
    const std::uint64_t top = readBigEndian(trailer + 16, 8);
    const std::uint64_t tableStart = readBigEndian(trailer + 24, 8);
    const std::uint64_t tableLimit = bytes_.size() - kTrailerBytes;
    if (offsetSize_ < 1 || offsetSize_ > 8 || refSize_ < 1 || refSize_ > 8) {
      return Status::error("binary property list: bad offset or reference size in the trailer");
    }
    if (tableStart < kHeaderBytes || tableStart > tableLimit || count == 0 ||
        count > (tableLimit - tableStart) / offsetSize_ || top >= count) {
      return Status::error("binary property list: the offset table lies outside the data");
    }
    tableStart_ = static_cast<std::size_t>(tableStart);
    // A writer stores each object once and only what the root reaches, so more objects than
    // the expansion limit cannot come from a message we would accept anyway.
    if (count > limits_.maxExpandedObjects) {
      return Status::error(
          fmt::format("the property list holds more than {} objects", limits_.maxExpandedObjects));
    }
    objectCount_ = static_cast<std::size_t>(count);
    return walk(static_cast<std::size_t>(top));
  }

 private:
  enum class Mark : std::uint8_t { kUnseen, kOpen, kDone };
  // A container being walked: where its references are, how many, and which comes next.
  struct Open {
    std::size_t object;
    std::size_t refs;   // position of its first reference
    std::size_t count;  // references it holds (keys and values for a dictionary)
    std::size_t keys;   // the first `keys` references must be strings
    std::size_t next = 0;
  };

  Status fault(std::size_t object, std::string_view what) const {
    return Status::error(fmt::format("binary property list: object {} {}", object, what));
  }

  std::size_t offsetOf(std::size_t object) const {
    return static_cast<std::size_t>(
        readBigEndian(bytes_.data() + tableStart_ + object * offsetSize_, offsetSize_));
  }

  // lengthAt reads the length in a marker's low nibble, or the integer object after it when the
  // nibble is 0xF; pos moves past what was read. Nothing when it is malformed or cut short.
  std::optional<std::uint64_t> lengthAt(std::uint8_t marker, std::size_t& pos) const {
    const std::uint64_t nibble = marker & 0x0F;
    if (nibble != 0x0F) return nibble;
    if (pos >= tableStart_ || (bytes_[pos] >> 4) != 0x1 || (bytes_[pos] & 0x0F) > 3) {
      return std::nullopt;
    }
    const std::size_t width = std::size_t{1} << (bytes_[pos] & 0x0F);
    ++pos;
    if (width > tableStart_ - pos) return std::nullopt;
    const std::uint64_t length = readBigEndian(bytes_.data() + pos, width);
    pos += width;
    return length;
  }

  // checkLeaf accepts the objects a PlistValue holds unchanged, and only those: libplist would
  // otherwise cut a string at a NUL, wrap a 16-byte integer, drop a lone surrogate, read a set
  // as an array or misprint a far date.
  Status checkLeaf(std::size_t object, std::uint8_t marker, std::size_t pos) const {
    const std::size_t room = tableStart_ - pos;
    switch (marker >> 4) {
      case 0x0:
        if (marker == 0x08 || marker == 0x09) return Status::success();
        return fault(object, "is a null or of an unknown kind");
      case 0x1: {
        const std::size_t width = std::size_t{1} << (marker & 0x0F);
        if ((marker & 0x0F) > 4 || width > room) return fault(object, "is a bad integer");
        if (width == 16) {
          // Only a value that fits 64 signed bits: the high half repeats the low half's sign.
          const std::uint8_t sign = (bytes_[pos + 8] & 0x80) ? 0xFF : 0x00;
          for (std::size_t i = 0; i < 8; ++i) {
            if (bytes_[pos + i] != sign) {
              return Status::error(
                  "binary property list: an integer does not fit in 64 signed bits");
            }
          }
        }
        return Status::success();
      }
      case 0x2:
        if ((marker & 0x0F) != 2 && (marker & 0x0F) != 3) return fault(object, "is a bad real");
        if ((std::size_t{1} << (marker & 0x0F)) > room) return fault(object, "is cut short");
        return Status::success();
      case 0x3: {
        if (marker != 0x33 || room < 8) return fault(object, "is a bad date");
        const double seconds = compat::bitCast<double>(readBigEndian(bytes_.data() + pos, 8));
        if (!std::isfinite(seconds)) {
          return Status::error("binary property list: a date is not a finite instant");
        }
        if (seconds < kFirstDateSeconds || seconds >= kEndDateSeconds) {
          return Status::error(
              "binary property list: a date lies outside "
              "1932-12-13T20:45:52Z..2069-01-19T03:14:07Z, the range the link carries");
        }
        return Status::success();
      }
      case 0x4: {
        const auto length = lengthAt(marker, pos);
        if (!length || *length > tableStart_ - pos) return fault(object, "is cut short");
        return Status::success();
      }
      case 0x5: {
        const auto length = lengthAt(marker, pos);
        if (!length || *length > tableStart_ - pos) return fault(object, "is cut short");
        for (std::size_t i = 0; i < *length; ++i) {
          const std::uint8_t c = bytes_[pos + i];
          if (c == 0) return Status::error("binary property list: a string holds a NUL character");
          if (c >= 0x80) {
            return Status::error("binary property list: an ASCII string holds a non-ASCII byte");
          }
        }
        return Status::success();
      }
      case 0x6: {
        const auto units = lengthAt(marker, pos);
        if (!units || *units > (tableStart_ - pos) / 2) return fault(object, "is cut short");
        return checkUtf16(pos, static_cast<std::size_t>(*units));
      }
      case 0x8:
        return Status::error("binary property list: a keyed-archive UID is not a value");
      case 0xC:
        return Status::error("binary property list: a set is not a value (only arrays are)");
      default:
        return fault(object, "is of an unknown kind");
    }
  }

  Status checkUtf16(std::size_t pos, std::size_t units) const {
    for (std::size_t i = 0; i < units; ++i) {
      const auto unit = static_cast<std::uint16_t>(readBigEndian(bytes_.data() + pos + 2 * i, 2));
      if (unit == 0) return Status::error("binary property list: a string holds a NUL character");
      if (unit >= 0xD800 && unit <= 0xDBFF) {
        const std::uint16_t low =
            i + 1 < units
                ? static_cast<std::uint16_t>(readBigEndian(bytes_.data() + pos + 2 * (i + 1), 2))
                : 0;
        if (low < 0xDC00 || low > 0xDFFF) {
          return Status::error("binary property list: a string holds a lone UTF-16 surrogate");
        }
        ++i;
      } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
        return Status::error("binary property list: a string holds a lone UTF-16 surrogate");
      }
    }
    return Status::success();
  }

  // open checks object; a container goes on the stack, a leaf is done at once.
  Status open(std::size_t object, bool mustBeString) {
    if (stack_.size() >= static_cast<std::size_t>(limits_.maxDepth)) {
      return Status::error(
          fmt::format("the property list is nested deeper than {} levels", limits_.maxDepth));
    }
    const std::size_t offset = offsetOf(object);
    if (offset < kHeaderBytes || offset >= tableStart_) {
      return Status::error(
          fmt::format("binary property list: object {} lies outside the data", object));
    }
    std::size_t pos = offset;
    const std::uint8_t marker = bytes_[pos++];
    const int kind = marker >> 4;
    if (mustBeString && kind != 0x5 && kind != 0x6) {
      return Status::error("binary property list: a dictionary key is not a string");
    }
    if (kind != 0xA && kind != 0xD) {
      if (auto leaf = checkLeaf(object, marker, pos); !leaf.ok()) return leaf;
      marks_[object] = Mark::kDone;
      expanded_[object] = 1;
      return Status::success();
    }
    const auto items = lengthAt(marker, pos);
    if (!items) return fault(object, "has a bad count");
    const std::uint64_t perItem = kind == 0xD ? 2 : 1;
    if (*items > (tableStart_ - pos) / refSize_ / perItem) return fault(object, "is cut short");
    const auto count = static_cast<std::size_t>(*items * perItem);
    marks_[object] = Mark::kOpen;
    stack_.push_back(Open{object, pos, count, kind == 0xD ? static_cast<std::size_t>(*items) : 0});
    return Status::success();
  }

  // walk visits the graph depth first without recursion, counting every use of a shared object
  // (libplist copies it each time) and refusing cycles.
  Status walk(std::size_t top) {
    marks_.assign(objectCount_, Mark::kUnseen);
    expanded_.assign(objectCount_, 0);
    if (auto r = open(top, false); !r.ok()) return r;
    while (!stack_.empty()) {
      Open& frame = stack_.back();
      if (frame.next < frame.count) {
        const std::size_t index = frame.next++;
        const std::uint64_t ref =
            readBigEndian(bytes_.data() + frame.refs + index * refSize_, refSize_);
        if (ref >= objectCount_) return fault(frame.object, "refers to a missing object");
        const auto child = static_cast<std::size_t>(ref);
        if (marks_[child] == Mark::kOpen) {
          return Status::error("binary property list: a container holds itself");
        }
        const bool isKey = index < frame.keys;
        if (marks_[child] == Mark::kUnseen) {
          if (auto r = open(child, isKey); !r.ok()) return r;
        } else if (isKey && !keyChecked(child)) {
          return Status::error("binary property list: a dictionary key is not a string");
        }
        continue;
      }
      // Every child is done: add up its expanded size.
      std::size_t total = 1;
      for (std::size_t i = 0; i < frame.count; ++i) {
        total += expanded_[static_cast<std::size_t>(
            readBigEndian(bytes_.data() + frame.refs + i * refSize_, refSize_))];
        if (total > limits_.maxExpandedObjects) {
          return Status::error(fmt::format("the property list expands to more than {} objects",
                                           limits_.maxExpandedObjects));
        }
      }
      expanded_[frame.object] = static_cast<std::uint32_t>(total);
      marks_[frame.object] = Mark::kDone;
      stack_.pop_back();
    }
    return Status::success();
  }

  // keyChecked: an object already seen, used again as a key, is a string.
  bool keyChecked(std::size_t object) const {
    const int kind = bytes_[offsetOf(object)] >> 4;
    return kind == 0x5 || kind == 0x6;
  }

  std::span<const std::uint8_t> bytes_;
  PlistShapeLimits limits_;
  std::size_t offsetSize_ = 0;
  std::size_t refSize_ = 0;
  std::size_t tableStart_ = 0;
  std::size_t objectCount_ = 0;
  std::vector<Mark> marks_;
  std::vector<std::uint32_t> expanded_;
  std::vector<Open> stack_;
};

}  // namespace

Status checkBinaryPlistShape(std::span<const std::uint8_t> bytes, const PlistShapeLimits& limits) {
  return ShapeChecker(bytes, limits).run();
}

}  // namespace kestrava::phone_link
