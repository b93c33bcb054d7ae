// Lists of choices: pages read into one block of items, and the answers that are refused.
#include <cstring>
#include <string>
#include <vector>

#include "rtu_sim/lists_state.h"
#include "services_fixture.h"

namespace services_test {
namespace {

// Reads lists of choices from the simulated station and checks both the texts and the bytes sent
// for them. Configure describes a list, a read turns it into page requests, and TakeRequests hands
// over what went out. PageRequest builds the expected request: the station, function 0x04, then
// the list number and the page selector, high byte first; the selector starts at 0xFF and falls by
// one a page. ListTest holds the outputs of the latest read and owns its block, so Read frees the
// old block before fetching another.
Bytes PageRequest(std::uint16_t list, std::uint16_t selector, std::uint8_t station = 1) {
  return Bytes{station,
               0x04,
               static_cast<std::uint8_t>(list >> 8),
               static_cast<std::uint8_t>(list & 0xFF),
               static_cast<std::uint8_t>(selector >> 8),
               static_cast<std::uint8_t>(selector & 0xFF)};
}

class ListTest : public ServicesTest {
 protected:
  // Returns the last block, so a test that goes through Read needs no OrvanFree of its own.
  void TearDown() override {
    Release();
    ServicesTest::TearDown();
  }
  // Frees the block only when the library handed one out: a read that failed leaves the
  // sentinel, which is not the library's to free.
  void Release() {
    if (items_ != sentinel_) OrvanFree(items_);
    items_ = nullptr;
  }
  // Reads a list; the items as texts.
  OrvanBool Read(std::uint32_t list, std::uint32_t station = 1) {
    Release();
    // The outputs get marker values before the call, so that a check can tell an output the
    // library left alone from one it wrote.
    items_ = sentinel_;
    count_ = 99;
    itemSize_ = 99;
    first_ = 0xAA;
    return OrvanGetListOfChoicesA(handle_, station, list, &first_, &count_, &itemSize_, &items_, 0);
  }
  // Steps through the block by itemSize_, not by text length: with a size of 5, the third item
  // starts at byte 10. A text ends at its first NUL. A refused read, which leaves the sentinel,
  // gives an empty vector.
  std::vector<std::string> Items() const {
    std::vector<std::string> out;
    if (items_ == sentinel_ || items_ == nullptr) return out;
    for (std::uint32_t i = 0; i < count_; ++i) out.emplace_back(items_ + i * itemSize_);
    return out;
  }
  // Valid only after Read, whose markers it relies on: a refused call sets the count to 0 but
  // leaves the item size at 99 and the pointer on the sentinel.
  void ExpectRefused(std::uint32_t error) {
    EXPECT_EQ(LastError(), error);
    EXPECT_EQ(count_, 0u);
    EXPECT_EQ(itemSize_, 99u);
    EXPECT_EQ(items_, sentinel_);
  }

  char sentinel_[1] = {0};
  char* items_ = nullptr;
  std::uint32_t count_ = 0, itemSize_ = 0;
  std::uint8_t first_ = 0;
};

TEST_F(ListTest, ReadsPagesIntoOneBlock) {
  Configure(
      "[list 1]\n"
      "number = 0x10C\n"
      "item_length = 4\n"
      "items_per_page = 2\n"
      "first_byte = 0x33\n"
      "items = ON OFF AUTO\n");
  // The request carries the low 16 bits of the list number, so 0x3010C asks for list 0x10C. Three
  // items at two a page take two requests.
  ASSERT_EQ(Read(0x3010C), 1) << std::hex << LastError();
  EXPECT_EQ(TakeRequests(),
            (std::vector<Bytes>{PageRequest(0x10C, 0xFF), PageRequest(0x10C, 0xFE)}));
  EXPECT_EQ(count_, 3u);
  // The stride is the item length of 4 plus one byte for the terminator.
  EXPECT_EQ(itemSize_, 5u);
  EXPECT_EQ(Items(), (std::vector<std::string>{"ON", "OFF", "AUTO"}));
  EXPECT_EQ(first_, 0x33);
}

TEST_F(ListTest, ManyPagesKeepTheirOrder) {
  std::string config = "[list 1]\nnumber = 5\nitem_length = 3\nitems_per_page = 1\nitems =";
  std::vector<std::string> expected;
  for (int i = 0; i < 40; ++i) {
    expected.push_back(std::to_string(100 + i));
    config += " " + expected.back();
  }
  Configure(config + "\n");
  ASSERT_EQ(Read(5), 1);
  EXPECT_EQ(Items(), expected);
  const std::vector<Bytes> requests = TakeRequests();
  ASSERT_EQ(requests.size(), 40u);
  // With one item a page, the fortieth request has selector 0xFF - 39 = 0xD8.
  EXPECT_EQ(requests.back(), PageRequest(5, 0xFF - 39));
}

TEST_F(ListTest, ItemsLoseTrailingBlanksAndComeToTheAnsiCodePage) {
  // Trailing blanks go but leading ones stay, and a text of blanks keeps one: four blanks become a
  // single blank. WXYZ fills all four characters, so its terminator needs the extra byte of the
  // stride.
  const std::pair<const char*, const char*> cases[] = {
      {"\"ON  \"", "ON"},   {"\"    \"", " "},
      {"\" A  \"", " A"},   {"\"\\x82t\\x82\"", "\xE9t\xE9"},  // CP850 e-acute
      {"\"AB\\0D\"", "AB"}, {"WXYZ", "WXYZ"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first);
    Configure(std::string("[list 1]\nnumber = 1\nitem_length = 4\nitem = ") + c.first + "\n");
    ASSERT_EQ(Read(1), 1);
    ASSERT_EQ(count_, 1u);
    EXPECT_EQ(Items()[0], c.second);
  }
}

TEST_F(ListTest, EmptyListGivesNoItems) {
  Configure("[list 1]\nnumber = 2\nitem_length = 6\n");
  ASSERT_EQ(Read(2), 1);
  // No items is a success, not an error: the size is still 6 + 1 = 7, and there is a block to
  // free.
  EXPECT_EQ(count_, 0u);
  EXPECT_EQ(itemSize_, 7u);
  EXPECT_NE(items_, nullptr);
}

TEST_F(ListTest, MissingListIsAnIllegalAddress) {
  EXPECT_EQ(Read(77), 0);
  ExpectRefused(ORVAN_E_ILLEGAL_DATA_ADDRESS);
  // The first data byte is handed out although the read is refused: the dot replaces the 0xAA that
  // Read had put there.
  EXPECT_EQ(first_, '.');
}

struct RefusedPage {
  const char* config;  // entries of [list 1] besides the number
  std::uint32_t error;
};

TEST_F(ListTest, RefusesAnswersItCannotTrust) {
  // A page's data begins with the first byte, the flags (0x80 announces another page), two more
  // bytes and the item length; the items follow and must fill a whole number of lengths. In the
  // last case the first page has length 2 and the second length 3, which cannot share one stride.
  const RefusedPage cases[] = {
      {"version = 1\nitem = A", ORVAN_E_UNKNOWN_ANSWER_VERSION},
      {"page 0 = 00 00 00 00 00", ORVAN_E_ILLEGAL_DATA_VALUE},              // item length 0
      {"page 0 = 00 00 00 00 03 41 42 43 44", ORVAN_E_ILLEGAL_DATA_VALUE},  // 4 bytes, length 3
      {"page 0 = 00 00 00 00 03 41", ORVAN_E_ILLEGAL_DATA_VALUE},           // part of one item
      {"page 0 = 00 00 00 00", ORVAN_E_COMM},                               // no item length
      {"page 0 = 00", ORVAN_E_COMM},                                        // no flags
      {"page 0 = ", ORVAN_E_COMM},                                          // nothing at all
      {"page 0 = 2E 2E 2E", ORVAN_E_ILLEGAL_DATA_ADDRESS},                  // dots only
      {"page 0 = 00 80 00 00 02 41 41\npage 1 = 00 00 00 00 03 42 42 42",   // another stride
       ORVAN_E_ILLEGAL_DATA_VALUE},
  };
  for (const RefusedPage& c : cases) {
    SCOPED_TRACE(c.config);
    Configure(std::string("[list 1]\nnumber = 3\n") + c.config + "\n");
    EXPECT_EQ(Read(3), 0);
    ExpectRefused(c.error);
  }
}

TEST_F(ListTest, FailureOnALaterPageReleasesTheBlock) {
  Configure("[list 1]\nnumber = 4\nitem_length = 2\nitems_per_page = 1\nitems = AA BB CC\n");
  OrvanSetNumberOfRetries(1);
  // The default fault lets the first page through, so that exception 4 meets the second request,
  // when one item has already been read. With the number of retries at 1, the failed page is not
  // asked for again.
  model_.injectFault(rtusim::Fault{});
  Inject("exception:4");
  EXPECT_EQ(Read(4), 0);
  ExpectRefused(ORVAN_E_SLAVE_DEVICE_FAILURE);
  EXPECT_EQ(TakeRequests().size(), 2u);
}

TEST_F(ListTest, AnRtuThatAlwaysHasMorePagesIsNotBelieved) {
  // Each answer is a valid page with one item and the flag 0x80, so nothing in the answers
  // themselves ends the read. The selector does: from 0xFF down to 0x00 there are 256 pages, and a
  // list that still continues after them is refused as a whole.
  model_.setHandler(4, {[](rtusim::Station&, const rtusim::Request& r) {
                          return rtusim::Pdu{r.function, 6, 0, 0x80, 0, 0, 1, 'X'};
                        },
                        {}});
  EXPECT_EQ(Read(6), 0);
  ExpectRefused(ORVAN_E_ILLEGAL_DATA_VALUE);
  const std::vector<Bytes> requests = TakeRequests();
  ASSERT_EQ(requests.size(), 256u);
  EXPECT_EQ(requests.back(), PageRequest(6, 0x0000));
}

TEST_F(ListTest, OutputPointersAreRequired) {
  std::uint32_t count = 5, size = 0;
  char* items = nullptr;
  EXPECT_EQ(OrvanGetListOfChoicesA(handle_, 1, 1, nullptr, nullptr, &size, &items, 0), 0);
  EXPECT_EQ(LastError(), ORVAN_E_INVALID_ARGUMENT);
  EXPECT_EQ(OrvanGetListOfChoicesA(handle_, 1, 1, nullptr, &count, nullptr, &items, 0), 0);
  // The count is cleared from 5 to 0 even when another output pointer is missing.
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(OrvanGetListOfChoicesA(handle_, 1, 1, nullptr, &count, &size, nullptr, 0), 0);
  EXPECT_TRUE(TakeRequests().empty());
  // firstDataByte may be left out.
  Configure("[list 1]\nnumber = 1\nitem = A\n");
  ASSERT_EQ(OrvanGetListOfChoicesA(handle_, 1, 1, nullptr, &count, &size, &items, 0), 1);
  EXPECT_EQ(count, 1u);
  OrvanFree(items);
}

class ListOnTransport : public ServicesTestOn {};

TEST_P(ListOnTransport, ReadsAListOfTwoPages) {
  Configure("[list 1]\nnumber = 9\nitem_length = 5\nitems_per_page = 1\nitems = RED GREEN\n");
  std::uint8_t first = 0;
  std::uint32_t count = 0, size = 0;
  char* items = nullptr;
  ASSERT_EQ(OrvanGetListOfChoicesA(handle_, 1, 9, &first, &count, &size, &items, 0), 1)
      << std::hex << LastError();
  ASSERT_EQ(count, 2u);
  EXPECT_STREQ(items, "RED");
  // The second text is found by the returned size, here 5 + 1 = 6, and not by the end of RED.
  EXPECT_STREQ(items + size, "GREEN");
  OrvanFree(items);
  EXPECT_EQ(TakeRequests(), (std::vector<Bytes>{PageRequest(9, 0xFF), PageRequest(9, 0xFE)}));
}

INSTANTIATE_TEST_SUITE_P(Transports, ListOnTransport,
                         ::testing::Values(Kind::kSerial, Kind::kPty, Kind::kTcp), KindName);

}  // namespace
}  // namespace services_test
