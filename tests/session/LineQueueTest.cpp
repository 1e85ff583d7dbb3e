// The one queue in front of the line: the poller first when due, the connections in turn,
// bounded in all and per connection.

#include <gtest/gtest.h>

#include <vector>

#include "session/LineQueue.h"

namespace orven::session {
namespace {

LineJob job(int connection, std::uint64_t slot) {
  LineJob j;
  j.connection = connection;
  j.slot = slot;
  return j;
}

TEST(LineQueueTest, ConnectionsTakeTurnsWhateverEachHasQueued) {
  LineQueue queue;
  // Connection 5 queues ten requests before 2 and 9 queue two each.
  for (std::uint64_t i = 0; i < 10; ++i) {
    ASSERT_TRUE(queue.push(job(5, i)));
  }
  for (std::uint64_t i = 0; i < 2; ++i) {
    ASSERT_TRUE(queue.push(job(2, i)));
    ASSERT_TRUE(queue.push(job(9, i)));
  }
  std::vector<int> order;
  while (auto next = queue.pop()) {
    order.push_back(next->connection);
  }
  EXPECT_EQ(order, (std::vector<int>{2, 5, 9, 2, 5, 9, 5, 5, 5, 5, 5, 5, 5, 5}));
}

TEST(LineQueueTest, EachConnectionsRequestsKeepTheirOrder) {
  LineQueue queue;
  for (std::uint64_t i = 0; i < 4; ++i) {
    queue.push(job(1, i));
    queue.push(job(3, i));
  }
  std::vector<std::uint64_t> ofOne;
  while (auto next = queue.pop()) {
    if (next->connection == 1) {
      ofOne.push_back(next->slot);
    }
  }
  EXPECT_EQ(ofOne, (std::vector<std::uint64_t>{0, 1, 2, 3}));
}

TEST(LineQueueTest, APollDueGoesFirst) {
  LineQueue queue;
  EXPECT_EQ(queue.turn(false), Turn::Idle);
  EXPECT_EQ(queue.turn(true), Turn::Poll);
  queue.push(job(1, 0));
  EXPECT_EQ(queue.turn(true), Turn::Poll);
  EXPECT_EQ(queue.turn(false), Turn::Job);
}

TEST(LineQueueTest, IsBoundedInAllAndPerConnection) {
  LineQueue queue;
  for (std::uint64_t i = 0; i < LineQueue::kPerConnection; ++i) {
    ASSERT_TRUE(queue.push(job(1, i)));
  }
  EXPECT_FALSE(queue.push(job(1, 99)));
  // The others still have room, up to the whole queue's bound.
  int connection = 2;
  while (queue.size() < LineQueue::kCapacity) {
    ASSERT_TRUE(queue.push(job(connection, 0)));
    ++connection;
  }
  EXPECT_FALSE(queue.push(job(connection, 0)));
  queue.drop(1);
  EXPECT_EQ(queue.size(), LineQueue::kCapacity - LineQueue::kPerConnection);
  EXPECT_TRUE(queue.push(job(1, 100)));
}

}  // namespace
}  // namespace orven::session
