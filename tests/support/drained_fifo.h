#ifndef QUILMAR_TESTS_SUPPORT_DRAINED_FIFO_H_
#define QUILMAR_TESTS_SUPPORT_DRAINED_FIFO_H_

// A FIFO that a run writes a target into while the test reads it without
// blocking: the job cannot end before the test has read its bytes, so the
// test can change the folder while the job is under way.

#include <string>

namespace testing_support {

class DrainedFifo {
 public:
  // Makes the FIFO at `path` and opens it for reading; ok() tells whether
  // both worked.
  explicit DrainedFifo(const std::string& path);
  ~DrainedFifo();
  DrainedFifo(const DrainedFifo&) = delete;
  DrainedFifo& operator=(const DrainedFifo&) = delete;

  bool ok() const { return fd_ >= 0; }
  // Waits (a few seconds at most) until the writer's first bytes are in.
  bool WaitForBytes();
  // Reads until the writer has closed its end.
  void ReadToTheEnd();
  // Closes the reading end: a writer still at work then fails its writes
  // and ends its run, so that the test can wait for it.
  void Close();
  // What was read so far.
  const std::string& drained() const { return drained_; }

 private:
  // One read of what the pipe holds: what read gives.
  long Drain();

  int fd_ = -1;
  std::string drained_;
};

}  // namespace testing_support

#endif  // QUILMAR_TESTS_SUPPORT_DRAINED_FIFO_H_
