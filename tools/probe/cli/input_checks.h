#pragma once
// What probe accepts on its command line, checked while the line is parsed,
// before anything is loaded or measured. Each limit is given once, where the
// option is declared, as one of the checks below: --help shows it after the
// option's type ("INT:1..1000") with the default, and a value outside it
// stops the run with one line naming the option, the value and the range.
#include <CLI/CLI.hpp>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>

#include "process_limits.h"

namespace probe {

// Input found wrong after parsing (two options that contradict each other, a
// mask that does not parse): probe prints the text and exits 2.
class BadInput : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Exit codes, one meaning each.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;         // a measurement failed, or a status was not 0
inline constexpr int kExitBadInput = 2;       // bad input or a file that cannot be read
inline constexpr int kExitInterrupted = 130;  // Ctrl-C or Ctrl-Break

// A whole number in lo..hi (decimal, or hex with 0x); `unit` is named in the
// message ("MiB of physical memory").
CLI::Validator WholeIn(long long lo, long long hi, const std::string& unit = "");
// 0 (the callee's own default), or a whole number in lo..hi.
CLI::Validator ZeroOrWholeIn(long long lo, long long hi, const std::string& unit = "");
// A number in lo..hi; `openLow`: lo itself is not allowed.
CLI::Validator RealIn(double lo, double hi, bool openLow = false);
// 1..physical memory, in MiB; `share` divides it (two buffers: 2).
CLI::Validator SizeMiB(const ProcessLimits& limits, std::uint64_t share = 1);
// A logical processor of this machine, 0..N-1; `orNone`: also -1, not pinned.
CLI::Validator Processor(const ProcessLimits& limits, bool orNone);
// As Processor, and one this process may use (its affinity mask): a thread
// cannot be pinned to another, and its figures would carry a processor they
// were not measured on.
CLI::Validator UsableProcessor(const ProcessLimits& limits, bool orNone);
// The processors of `mask` as a list with ranges: "0-3,8".
std::string ProcessorList(std::uint64_t mask);
// A process or thread ID: 0..4294967295, never a negative number wrapped.
inline CLI::Validator SystemId() { return WholeIn(0, 0xFFFFFFFFll); }
// A file to write: its folder exists, is a folder and takes a new file.
CLI::Validator WritableFile();
// A folder to write into, made when missing: the nearest existing part of the
// path is a folder that takes a new file.
CLI::Validator WritableFolder();

// The system's text for a Win32 error code, without its line break and full stop.
std::string SystemErrorText(unsigned long code);

// A number as the command line would give it: "300", "2.5".
std::string Shown(double value);

// Raises BadInput with `message` unless `ok`.
inline void Require(bool ok, const std::string& message) {
  if (!ok) throw BadInput(message);
}

}  // namespace probe
