#pragma once
// Files and folders that probe writes on request (CSV, SVG, the report's
// folder), and what an interrupted run leaves of them: nothing. Every file is
// written whole under a temporary name and then renamed into place; what the
// run made is remembered, and Ctrl-C (or Ctrl-Break) removes it and ends the
// process with exit code 130.
#include <string>

namespace probe {

// Replaces the file at `path` with `text`; raises std::runtime_error with the
// system's reason when it cannot be written.
void WriteTextFile(const std::string& path, const std::string& text);

// Makes the folder `path` and any missing parents, remembering those it made;
// raises std::runtime_error with the reason when one cannot be made.
void CreateOutputFolder(const std::string& path);

// While it lives, Ctrl-C and Ctrl-Break remove what this run made (files
// written, folders made; a write under way is finished first) and end the
// process with exit code 130. Its end decides the run's outcome once: an
// interrupt that came first has removed the outputs and ends the process
// with 130 before the run's own exit code can be given (the caller never
// returns from the destructor then); one that comes later keeps the outputs
// and the run's exit code stands. Without that, the process could end with
// 0 while the handler was removing its files.
class InterruptScope {
 public:
  InterruptScope();
  ~InterruptScope();
  InterruptScope(const InterruptScope&) = delete;
  InterruptScope& operator=(const InterruptScope&) = delete;
};

}  // namespace probe
