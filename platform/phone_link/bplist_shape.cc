// The structural check of a received binary property list. The bplist00 layout: an 8-byte
// header, the objects, a table of object offsets and a 32-byte trailer that locates the table.
#include "platform/phone_link/bplist_shape.h"

#include <fmt/format.h>

#include <cstring>
#include <vector>

namespace kestrava::phone_link {
namespace {

constexpr std::size_t kHeaderBytes = 8;
constexpr std::size_t kTrailerBytes = 32;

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
    tableStart_ = readBigEndian(trailer + 24, 8);
    const std::uint64_t tableLimit = bytes_.size() - kTrailerBytes;
    if (offsetSize_ < 1 || offsetSize_ > 8 || refSize_ < 1 || refSize_ > 8) {
      return Status::error("binary property list: bad offset or reference size in the trailer");
    }
    if (tableStart_ < kHeaderBytes || tableStart_ > tableLimit || count == 0 ||
        count > (tableLimit - tableStart_) / offsetSize_ || top >= count) {
      return Status::error("binary property list: the offset table lies outside the data");
    }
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
  struct Frame {
    std::size_t object;
    std::vector<std::size_t> children;
    std::size_t next = 0;
  };

  // children lists the references an object holds (none for a leaf).
  Result<std::vector<std::size_t>> children(std::size_t object) const {
    const std::uint64_t offset =
        readBigEndian(bytes_.data() + tableStart_ + object * offsetSize_, offsetSize_);
    if (offset < kHeaderBytes || offset >= tableStart_) {
      return Status::error(
          fmt::format("binary property list: object {} lies outside the data", object));
    }
    std::size_t pos = static_cast<std::size_t>(offset);
    const std::uint8_t marker = bytes_[pos++];
    const int kind = marker >> 4;
    const bool isDictionary = kind == 0xD;
    if (kind != 0xA && kind != 0xC && !isDictionary) return std::vector<std::size_t>{};

    std::uint64_t items = marker & 0x0F;
    if (items == 0x0F) {
      // The count follows as an integer object: marker 0x1n, then 2^n big-endian bytes.
      if (pos >= tableStart_ || (bytes_[pos] >> 4) != 0x1 || (bytes_[pos] & 0x0F) > 3) {
        return Status::error(
            fmt::format("binary property list: object {} has a bad count", object));
      }
      const std::size_t width = std::size_t{1} << (bytes_[pos] & 0x0F);
      ++pos;
      if (width > tableStart_ - pos) {
        return Status::error(fmt::format("binary property list: object {} is cut short", object));
      }
      items = readBigEndian(bytes_.data() + pos, width);
      pos += width;
    }
    const std::uint64_t perItem = isDictionary ? 2 : 1;
    if (items > (tableStart_ - pos) / refSize_ / perItem) {
      return Status::error(fmt::format("binary property list: object {} is cut short", object));
    }
    std::vector<std::size_t> refs;
    refs.reserve(static_cast<std::size_t>(items * perItem));
    for (std::uint64_t i = 0; i < items * perItem; ++i) {
      const std::uint64_t ref = readBigEndian(bytes_.data() + pos, refSize_);
      pos += refSize_;
      if (ref >= objectCount_) {
        return Status::error(
            fmt::format("binary property list: object {} refers to a missing object", object));
      }
      refs.push_back(static_cast<std::size_t>(ref));
    }
    if (isDictionary) {
      for (std::uint64_t i = 0; i < items; ++i) {
        if (auto key = checkKey(refs[static_cast<std::size_t>(i)]); !key.ok()) return key;
      }
    }
    return refs;
  }

  // checkKey accepts a dictionary key that is a string without NUL characters: libplist aborts
  // the process when it reads a key holding one.
  Status checkKey(std::size_t object) const {
    const std::uint64_t offset =
        readBigEndian(bytes_.data() + tableStart_ + object * offsetSize_, offsetSize_);
    if (offset < kHeaderBytes || offset >= tableStart_) {
      return Status::error(
          fmt::format("binary property list: object {} lies outside the data", object));
    }
    std::size_t pos = static_cast<std::size_t>(offset);
    const std::uint8_t marker = bytes_[pos++];
    const int kind = marker >> 4;
    if (kind != 0x5 && kind != 0x6) {
      return Status::error("binary property list: a dictionary key is not a string");
    }
    std::uint64_t units = marker & 0x0F;
    if (units == 0x0F) {
      if (pos >= tableStart_ || (bytes_[pos] >> 4) != 0x1 || (bytes_[pos] & 0x0F) > 3) {
        return Status::error("binary property list: a dictionary key has a bad length");
      }
      const std::size_t width = std::size_t{1} << (bytes_[pos] & 0x0F);
      ++pos;
      if (width > tableStart_ - pos) {
        return Status::error("binary property list: a dictionary key is cut short");
      }
      units = readBigEndian(bytes_.data() + pos, width);
      pos += width;
    }
    const std::size_t unitBytes = kind == 0x6 ? 2 : 1;
    if (units > (tableStart_ - pos) / unitBytes) {
      return Status::error("binary property list: a dictionary key is cut short");
    }
    for (std::uint64_t i = 0; i < units; ++i) {
      const std::uint8_t* unit = bytes_.data() + pos + i * unitBytes;
      if (unit[0] == 0 && (unitBytes == 1 || unit[1] == 0)) {
        return Status::error("binary property list: a dictionary key holds a NUL character");
      }
    }
    return Status::success();
  }

  // walk visits the graph depth first without recursion, counting every use of a shared object
  // (libplist copies it each time) and refusing cycles.
  Status walk(std::size_t top) {
    std::vector<Mark> marks(objectCount_, Mark::kUnseen);
    std::vector<std::uint32_t> expanded(objectCount_, 0);
    std::vector<Frame> stack;
    auto open = [&](std::size_t object) -> Status {
      if (static_cast<int>(stack.size()) >= limits_.maxDepth) {
        return Status::error(
            fmt::format("the property list is nested deeper than {} levels", limits_.maxDepth));
      }
      auto refs = children(object);
      if (!refs.ok()) return refs.status();
      marks[object] = Mark::kOpen;
      stack.push_back(Frame{object, std::move(refs).value()});
      return Status::success();
    };
    if (auto r = open(top); !r.ok()) return r;
    while (!stack.empty()) {
      Frame& frame = stack.back();
      if (frame.next < frame.children.size()) {
        const std::size_t child = frame.children[frame.next++];
        if (marks[child] == Mark::kOpen) {
          return Status::error("binary property list: a container holds itself");
        }
        if (marks[child] == Mark::kUnseen) {
          if (auto r = open(child); !r.ok()) return r;
        }
        continue;
      }
      std::size_t total = 1;
      for (std::size_t child : frame.children) {
        total += expanded[child];
        if (total > limits_.maxExpandedObjects) {
          return Status::error(fmt::format("the property list expands to more than {} objects",
                                           limits_.maxExpandedObjects));
        }
      }
      expanded[frame.object] = static_cast<std::uint32_t>(total);
      marks[frame.object] = Mark::kDone;
      stack.pop_back();
    }
    return Status::success();
  }

  std::span<const std::uint8_t> bytes_;
  PlistShapeLimits limits_;
  std::size_t offsetSize_ = 0;
  std::size_t refSize_ = 0;
  std::size_t tableStart_ = 0;
  std::size_t objectCount_ = 0;
};

}  // namespace

Status checkBinaryPlistShape(std::span<const std::uint8_t> bytes, const PlistShapeLimits& limits) {
  return ShapeChecker(bytes, limits).run();
}

}  // namespace kestrava::phone_link
