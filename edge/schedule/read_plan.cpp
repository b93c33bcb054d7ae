// Grouping a station's tags into read requests.
#include "schedule/read_plan.h"

#include <algorithm>

namespace edge {

// Packs a tag list into few read requests. planReads sorts indices by kind and address, then walks
// them once, either extending the last block or opening a new one, with maxReadCount as the
// ceiling on a block's growth. The caller's list keeps its order; blocks refer to tags by their
// position in it.
std::int32_t maxReadCount(TagKind kind) {
  switch (kind) {
    case TagKind::Bit:
      return 2000;
    case TagKind::Word:
      return 125;
    case TagKind::DoubleWord:
      return 62;
  }
  return 1;
}

std::vector<ReadBlock> planReads(const std::vector<TagConfig>& tags) {
  std::vector<std::size_t> order(tags.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    if (tags[a].kind != tags[b].kind) return tags[a].kind < tags[b].kind;
    return tags[a].address < tags[b].address;
  });
  std::vector<ReadBlock> blocks;
  for (std::size_t i : order) {
    const TagConfig& t = tags[i];
    const std::uint32_t step = t.kind == TagKind::DoubleWord ? 2 : 1;
    if (!blocks.empty()) {
      ReadBlock& b = blocks.back();
      if (b.kind == t.kind && t.address >= b.address && (t.address - b.address) % step == 0) {
        // Double words at 100, 102 and 102 get indices 0, 1 and 1, so count ends at 2 while tags
        // holds three entries. One at 103 is off the step and opens its own block.
        const std::uint32_t index = (t.address - b.address) / step;
        // The same value again, or the one right after the block's last.
        if (index < static_cast<std::uint32_t>(b.count) ||
            (index == static_cast<std::uint32_t>(b.count) && b.count < maxReadCount(t.kind))) {
          b.count = std::max(b.count, static_cast<std::int32_t>(index) + 1);
          b.tags.push_back({static_cast<std::int32_t>(index), i});
          continue;
        }
      }
    }
    ReadBlock b;
    b.kind = t.kind;
    b.address = t.address;
    b.count = 1;
    b.tags.push_back({0, i});
    blocks.push_back(b);
  }
  return blocks;
}

}  // namespace edge
