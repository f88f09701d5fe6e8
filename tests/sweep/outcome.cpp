#include <cmath>
#include <exception>

#include "rows.h"

namespace sweep {

std::string Code(std::uint32_t status) { return std::to_string(status); }

std::string Number(double value) {
  if (value == 0.0) return "0";
  if (std::isfinite(value) && value > 0.0) return "positive";
  return std::to_string(value);
}

std::string Caught(const std::exception& e) {
  std::string text = "exception: ";
  text += e.what();
  return text;
}

std::string Outcome(const std::function<std::string()>& call) {
  try {
    return call();
  } catch (const std::exception& e) {
    return Caught(e);
  } catch (...) {
    return "exception of no standard type";
  }
}

}  // namespace sweep
