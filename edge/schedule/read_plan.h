// Which requests read a station's tags: neighbouring addresses of one kind in one request.
#pragma once

#include <cstdint>
#include <vector>

#include "config/config.h"

namespace edge {

struct ReadBlock {
  TagKind kind = TagKind::Word;
  std::uint32_t address = 0;  // of the first value
  std::int32_t count = 0;     // values (bits, words or double words)
  // The tags the block serves: (value index in the block, tag index in the station).
  std::vector<std::pair<std::int32_t, std::size_t>> tags;
};

// The largest count one read request holds for a kind.
std::int32_t maxReadCount(TagKind kind);

// The requests that read every tag of the list: tags of one kind whose values follow one another
// (a double word takes two registers) go in one block, up to the kind's largest count.
std::vector<ReadBlock> planReads(const std::vector<TagConfig>& tags);

}  // namespace edge
