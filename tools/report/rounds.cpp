#include "rounds.h"

#include <random>

#include "memory/chain.h"

namespace report {

std::vector<std::vector<std::size_t>> RoundOrders(std::size_t points, std::size_t rounds, std::uint32_t seed) {
  std::mt19937 engine(seed != 0 ? seed : static_cast<std::uint32_t>(std::random_device{}()));
  std::vector<std::vector<std::size_t>> orders;
  std::vector<std::uint64_t> order(points);
  for (std::size_t r = 0; r < rounds; ++r) {
    memprobe::ShuffleNodeOrder(order.data(), order.size(), engine);
    orders.emplace_back(order.begin(), order.end());
  }
  return orders;
}

std::uint64_t ShareOfRound(std::uint64_t total, std::size_t rounds) {
  const std::uint64_t n = rounds == 0 ? 1 : rounds;
  return total / n + (total % n != 0 ? 1 : 0);
}

}  // namespace report
