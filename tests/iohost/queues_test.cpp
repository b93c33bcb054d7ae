// The record queues of the host (ordinals 20 to 25).
#include <gtest/gtest.h>

#include "fixture.h"

namespace {

using QueueTest = iohost_test::HostFixture;

TEST_F(QueueTest, AppendTakeRemoveAndWalk) {
  zelk::HostQueue q{};
  zelk::CommandRecord a{}, b{}, c{};
  EXPECT_EQ(api.queueNotEmpty(&q), 0);
  EXPECT_EQ(api.queueHead(&q), nullptr);
  EXPECT_EQ(api.queueTakeHead(&q), nullptr);

  api.queueAppend(&q, &a);
  api.queueAppend(&q, &b);
  api.queueAppend(&q, &c);
  EXPECT_NE(api.queueNotEmpty(&q), 0);
  EXPECT_EQ(api.queueHead(&q), &a);
  EXPECT_EQ(api.queueNext(&a), &b);
  EXPECT_EQ(api.queueNext(&b), &c);
  EXPECT_EQ(api.queueNext(&c), nullptr);

  EXPECT_EQ(api.queueRemove(&q, &b), 1);  // from the middle
  EXPECT_EQ(api.queueRemove(&q, &b), 0);  // no longer there
  EXPECT_EQ(api.queueNext(&a), &c);
  EXPECT_EQ(api.queueNext(&b), nullptr);  // a record in no queue has no next

  EXPECT_EQ(api.queueTakeHead(&q), &a);
  EXPECT_EQ(api.queueHead(&q), &c);
  EXPECT_EQ(api.queueRemove(&q, &c), 1);  // the last one
  EXPECT_EQ(api.queueNotEmpty(&q), 0);
  EXPECT_EQ(q.count, 0);
  api.queueAppend(&q, &b);  // an emptied queue takes records again
  EXPECT_EQ(api.queueTakeHead(&q), &b);
  EXPECT_TRUE(host->faults().empty());
}

TEST_F(QueueTest, ARecordIsInOneQueueAtATime) {
  zelk::HostQueue pending{}, active{};
  zelk::CommandRecord a{}, b{};
  api.queueAppend(&pending, &a);
  api.queueAppend(&pending, &b);
  api.queueAppend(&active, &a);  // refused: it would break the pending queue's links
  EXPECT_EQ(host->faults().size(), 1u);
  EXPECT_EQ(api.queueNotEmpty(&active), 0);
  EXPECT_EQ(api.queueRemove(&active, &a), 0);  // not in that queue
  EXPECT_EQ(api.queueTakeHead(&pending), &a);
  api.queueAppend(&active, &a);
  EXPECT_EQ(api.queueHead(&active), &a);
  EXPECT_EQ(api.queueHead(&pending), &b);
  EXPECT_EQ(api.queueNext(&a), nullptr);
}

TEST_F(QueueTest, WithNoQueueNothingBreaks) {
  zelk::CommandRecord a{};
  api.queueAppend(nullptr, &a);
  EXPECT_EQ(api.queueTakeHead(nullptr), nullptr);
  EXPECT_EQ(api.queueRemove(nullptr, &a), 0);
  EXPECT_EQ(api.queueNotEmpty(nullptr), 0);
  EXPECT_EQ(api.queueNext(nullptr), nullptr);
  EXPECT_EQ(host->faults().size(), 5u);
}

}  // namespace
