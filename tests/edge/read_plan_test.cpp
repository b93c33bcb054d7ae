// Read groups: neighbouring addresses of one kind in one request, up to the kind's largest count.
#include "schedule/read_plan.h"

#include <gtest/gtest.h>

namespace edge {
namespace {

TagConfig tag(std::uint32_t address, TagKind kind) {
  TagConfig t;
  t.address = address;
  t.kind = kind;
  return t;
}

// Puts a whole plan into one string, so a single comparison covers kinds, order, counts and tags:
// one word at 104 for tag 4 gives "kind1@104x1[0:4 ] ". Each pair and each block ends in a space,
// which the expected text must keep.
std::string shape(const std::vector<ReadBlock>& blocks) {
  std::string s;
  for (const ReadBlock& b : blocks) {
    s += "kind" + std::to_string(static_cast<int>(b.kind)) + "@" + std::to_string(b.address) + "x" +
         std::to_string(b.count) + "[";
    for (const auto& [offset, index] : b.tags)
      s += std::to_string(offset) + ":" + std::to_string(index) + " ";
    s += "] ";
  }
  return s;
}

TEST(EdgeReadPlan, NeighboursOfOneKindShareARequestInAddressOrder) {
  // Shuffled, since blocks refer to tags by their index here. 103 is missing, so 104 starts a new
  // block; 101 is there twice (indexes 2 and 9), and both share offset 1.
  const std::vector<TagConfig> tags{
      tag(102, TagKind::Word),         tag(100, TagKind::Word),
      tag(101, TagKind::Word),         tag(5, TagKind::Bit),
      tag(104, TagKind::Word),         tag(6, TagKind::Bit),
      tag(0x200, TagKind::DoubleWord), tag(0x202, TagKind::DoubleWord),
      tag(0x205, TagKind::DoubleWord), tag(101, TagKind::Word)};
  // A double word spans two addresses but counts as one: 0x202 has offset 1 after 0x200, while
  // 0x205 misses 0x204 and starts a block.
  EXPECT_EQ(shape(planReads(tags)),
            "kind0@5x2[0:3 1:5 ] kind1@100x3[0:1 1:2 1:9 2:0 ] kind1@104x1[0:4 ] "
            "kind2@512x2[0:6 1:7 ] kind2@517x1[0:8 ] ");
}

TEST(EdgeReadPlan, ABlockStopsAtTheLargestCountOfItsKind) {
  for (TagKind kind : {TagKind::Bit, TagKind::Word, TagKind::DoubleWord}) {
    const std::int32_t max = maxReadCount(kind);
    const std::uint32_t step = kind == TagKind::DoubleWord ? 2 : 1;
    std::vector<TagConfig> tags;
    // One tag more than fits: for double words the last is at 62 * 2 = 124, where the second block
    // starts.
    for (std::int32_t i = 0; i <= max; ++i)
      tags.push_back(tag(static_cast<std::uint32_t>(i) * step, kind));
    const auto blocks = planReads(tags);
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(blocks[0].count, max);
    EXPECT_EQ(blocks[1].address, static_cast<std::uint32_t>(max) * step);
    EXPECT_EQ(blocks[1].count, 1);
  }
  EXPECT_EQ(maxReadCount(TagKind::Bit), 2000);
  EXPECT_EQ(maxReadCount(TagKind::Word), 125);
  EXPECT_EQ(maxReadCount(TagKind::DoubleWord), 62);
}

}  // namespace
}  // namespace edge
