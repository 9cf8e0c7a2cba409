// The SZDD writer: the header, the longest-match search over the whole window (binary trees),
// the cheapest parse of each block into literals and matches, and the items' bytes.
#include "szdd.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace ntcompress {

namespace {

constexpr size_t kWindow = 4096;
// The decoder's first byte goes here; the window before it holds spaces.
constexpr size_t kFirstPosition = kWindow - 16;
constexpr unsigned char kInitialByte = ' ';
// A match of distance 4096 would copy the window byte that the expander is about to
// overwrite, right only for an expander that reads each byte before it writes one; so a match
// may use the nearest 4095 bytes.
constexpr size_t kFarthest = kWindow - 1;
static_assert(kLeadIn == kFarthest);
constexpr size_t kShortestMatch = 3;
constexpr size_t kLongestMatch = 18;  // 4 bits of length above the shortest

// What each item costs, its share of the control byte included.
constexpr uint32_t kLiteralBits = 9;
constexpr uint32_t kMatchBits = 17;
// Positions parsed at once: the cheapest parse is exact inside a block, and a block's end
// costs at most a few bits.
constexpr size_t kBlock = size_t{1} << 16;
// A tree's search ends after this many nodes. Only data built to defeat the trees gets near
// it: on the media's files a search visits 3 to 4 nodes on average, 133 at the most.
constexpr int kLongestSearch = 1024;

constexpr size_t kNone = SIZE_MAX;

struct Match {
  size_t length = 0;  // 0: none of kShortestMatch bytes or more
  size_t distance = 0;
};

// Finds, for each position of the buffer in turn, the longest match within the window, as the
// binary trees of LZMA's match finder do: a tree per hash of a position's first three bytes,
// ordered by the position's first kLongestMatch bytes, newest at the root. Each search
// walks down from the root and at once rebuilds the tree with the searched position as its
// new root; a node's children are older than the node, so a node past the window ends the
// walk with all it holds, and no node is ever taken out.
class MatchFinder {
 public:
  explicit MatchFinder(std::span<const unsigned char> buffer)
      : buffer_(buffer), roots_(size_t{1} << kHashBits, kNone), children_(2 * kWindow, kNone) {}

  // The longest match of the bytes at `position` with bytes that begin up to kFarthest before
  // it; then `position` joins its tree. Called once for each position, in order.
  Match FindAndInsert(size_t position) {
    size_t limit = std::min(kLongestMatch, buffer_.size() - position);
    if (limit < kShortestMatch) return {};
    size_t &root = roots_[Hash(position)];
    size_t candidate = root;
    root = position;
    // Where the next node found to sort before (after) the position's bytes is to hang.
    size_t *before = &Children(position)[0];
    size_t *after = &Children(position)[1];
    Match best;
    for (int visited = 0;; ++visited) {
      if (candidate == kNone || position - candidate > kFarthest || visited == kLongestSearch) {
        *before = *after = kNone;
        break;
      }
      size_t *pair = Children(candidate);
      size_t length = CommonLength(candidate, position, limit);
      if (length > best.length) best = {length, position - candidate};
      if (length == limit) {  // the position takes the place of its equal, older node
        *before = pair[0];
        *after = pair[1];
        break;
      }
      if (buffer_[candidate + length] < buffer_[position + length]) {
        *before = candidate;
        before = &pair[1];
        candidate = pair[1];
      } else {
        *after = candidate;
        after = &pair[0];
        candidate = pair[0];
      }
    }
    return best.length >= kShortestMatch ? best : Match{};
  }

 private:
  static constexpr int kHashBits = 16;

  size_t Hash(size_t position) const {
    uint32_t bytes = uint32_t{buffer_[position]} << 16 | uint32_t{buffer_[position + 1]} << 8 |
                     buffer_[position + 2];
    return (bytes * 2654435761u) >> (32 - kHashBits);
  }

  size_t *Children(size_t position) { return &children_[2 * (position % kWindow)]; }

  size_t CommonLength(size_t older, size_t newer, size_t limit) const {
    size_t length = 0;
    while (length < limit && buffer_[older + length] == buffer_[newer + length]) ++length;
    return length;
  }

  std::span<const unsigned char> buffer_;
  std::vector<size_t> roots_;
  std::vector<size_t> children_;  // two a window position: the nodes sorting before, after
};

// Packs items eight to a control byte and hands the bytes on as each group completes.
class ItemWriter {
 public:
  explicit ItemWriter(const Sink &sink) : sink_(sink) {}

  void Literal(unsigned char byte) {
    Flag(true);
    bytes_.push_back(byte);
  }

  // A match of the bytes that begin `distance` before the data's byte `offset`.
  void Match(size_t offset, size_t distance, size_t length) {
    Flag(false);
    size_t position = (kFirstPosition + kWindow + offset - distance) % kWindow;
    bytes_.push_back(static_cast<unsigned char>(position & 0xFF));
    bytes_.push_back(static_cast<unsigned char>((position >> 4 & 0xF0) | (length - kShortestMatch)));
  }

  // Hands on the complete groups; the open one waits for its control byte to fill.
  bool Flush() { return Hand(items_ == 8 ? bytes_.size() : control_); }

  // Hands on everything, the last group as it stands.
  bool Finish() { return Hand(bytes_.size()); }

 private:
  void Flag(bool literal) {
    if (items_ == 8) {
      control_ = bytes_.size();
      bytes_.push_back(0);
      items_ = 0;
    }
    if (literal) bytes_[control_] |= static_cast<unsigned char>(1u << items_);
    ++items_;
  }

  bool Hand(size_t count) {
    if (count == 0) return true;
    bool taken = sink_(std::span(bytes_.data(), count));
    bytes_.erase(bytes_.begin(), bytes_.begin() + static_cast<ptrdiff_t>(count));
    control_ -= std::min(control_, count);
    return taken;
  }

  const Sink &sink_;
  std::vector<unsigned char> bytes_;
  size_t control_ = 0;  // the open group's control byte in bytes_
  unsigned items_ = 8;  // in the open group; 8: none open
};

// Writes the data from `begin` to `end` (buffer positions) as the cheapest run of items,
// matches cut at the block's end: the cost to the end is found from the end backwards, each
// position taking a literal or any length of its longest match, then the choices are written
// from the front.
void WriteBlock(MatchFinder &finder, std::span<const unsigned char> buffer, size_t begin,
                size_t end, ItemWriter &items) {
  size_t count = end - begin;
  std::vector<Match> matches(count);
  for (size_t i = 0; i < count; ++i) matches[i] = finder.FindAndInsert(begin + i);

  std::vector<uint32_t> cost(count + 1, 0);
  std::vector<uint8_t> step(count, 1);  // 1: a literal, else the match's length
  for (size_t i = count; i-- > 0;) {
    cost[i] = cost[i + 1] + kLiteralBits;
    size_t longest = std::min(matches[i].length, count - i);
    for (size_t length = kShortestMatch; length <= longest; ++length) {
      if (cost[i + length] + kMatchBits < cost[i]) {
        cost[i] = cost[i + length] + kMatchBits;
        step[i] = static_cast<uint8_t>(length);
      }
    }
  }

  for (size_t i = 0; i < count; i += step[i]) {
    if (step[i] == 1)
      items.Literal(buffer[begin + i]);
    else
      items.Match(begin + i - kLeadIn, matches[i].distance, step[i]);
  }
}

std::array<unsigned char, 14> Header(size_t length, unsigned char missing) {
  return {'S',
          'Z',
          'D',
          'D',
          0x88,
          0xF0,
          0x27,
          0x33,
          'A',  // the only mode: LZSS in a 4096-byte window
          missing,
          static_cast<unsigned char>(length),
          static_cast<unsigned char>(length >> 8),
          static_cast<unsigned char>(length >> 16),
          static_cast<unsigned char>(length >> 24)};
}

}  // namespace

bool WriteSzdd(std::vector<unsigned char> &buffer, unsigned char missing, const Sink &sink) {
  std::fill_n(buffer.begin(), kLeadIn, kInitialByte);
  std::span<const unsigned char> bytes(buffer);
  if (!sink(Header(bytes.size() - kLeadIn, missing))) return false;

  // The initial spaces join the trees first, so that matches can reach them.
  MatchFinder finder(bytes);
  for (size_t position = 0; position < kLeadIn; ++position) finder.FindAndInsert(position);

  ItemWriter items(sink);
  for (size_t begin = kLeadIn; begin < bytes.size(); begin += kBlock) {
    WriteBlock(finder, bytes, begin, std::min(bytes.size(), begin + kBlock), items);
    if (!items.Flush()) return false;
  }
  return items.Finish();
}

}  // namespace ntcompress
