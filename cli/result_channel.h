// Standard output kept for results: while the tool runs, descriptor 1 points at
// standard error, so that anything a library prints there on its own (XERBLA
// messages, for instance) cannot mix with the results.
#pragma once

#include <string>

namespace pelzar {

// On construction saves descriptor 1 and points descriptor 1 at standard error (at
// /dev/null when there is no standard error); results go to the saved copy.
class ResultChannel {
 public:
  ResultChannel();
  ~ResultChannel();
  ResultChannel(const ResultChannel&) = delete;
  ResultChannel& operator=(const ResultChannel&) = delete;

  // Writes all of text; false when the write failed.
  bool write(const std::string& text);

 private:
  int fd_ = -1;
};

}  // namespace pelzar
