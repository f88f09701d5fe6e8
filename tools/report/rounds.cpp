#include "rounds.h"

#include "memory/chain.h"

namespace report {

std::vector<std::size_t> RoundOrder(std::size_t count, std::mt19937& engine) {
  std::vector<std::uint64_t> order(count);
  memprobe::ShuffleNodeOrder(order.data(), order.size(), engine);
  return {order.begin(), order.end()};
}

std::vector<std::vector<std::size_t>> RoundOrders(std::size_t points, std::size_t rounds, std::uint32_t seed) {
  std::mt19937 engine(seed != 0 ? seed : static_cast<std::uint32_t>(std::random_device{}()));
  std::vector<std::vector<std::size_t>> orders;
  for (std::size_t r = 0; r < rounds; ++r) orders.push_back(RoundOrder(points, engine));
  return orders;
}

std::uint64_t ShareOfRound(std::uint64_t total, std::size_t rounds) {
  const std::uint64_t n = rounds == 0 ? 1 : rounds;
  return total / n + (total % n != 0 ? 1 : 0);
}

}  // namespace report
