#ifndef QUILMAR_TESTS_SUPPORT_SCRIPTED_KEYS_H_
#define QUILMAR_TESTS_SUPPORT_SCRIPTED_KEYS_H_

// Keys for the console tests: key scripts written as texts and named keys,
// and a key source that gives them to the keyboard as a test lays them out.

#include <deque>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "console/keyboard.h"
#include "console/screen.h"

namespace testing_support {

// One piece of a key script: a run of bytes typed one at a time, or one key.
struct KeyPart {
  KeyPart(const char* bytes) : bytes(bytes) {}  // NOLINT: scripts read better without casts
  KeyPart(std::string bytes) : bytes(std::move(bytes)) {}  // NOLINT
  KeyPart(int key) : key(key) {}  // NOLINT
  std::string bytes;
  int key = -1;
};

// The keys of `parts`, one after the other.
std::vector<int> Keys(std::initializer_list<KeyPart> parts);

// Keys in bursts: a burst arrives when its first key is read, and its other
// keys then wait together in the type-ahead. Flush drops what waits. Each
// ReadKey notes how `screen` (when there is one) showed the cursor while it
// waited.
class ScriptedKeys : public console::KeySource {
 public:
  struct Wait {
    int row;
    int column;
    console::CursorShape shape;
  };

  ScriptedKeys(std::vector<std::vector<int>> bursts, const console::Screen* screen)
      : bursts_(bursts.begin(), bursts.end()), screen_(screen) {}

  int ReadKey() override;
  bool KeyWaiting() override { return !waiting_.empty(); }
  void Flush() override;
  // Whether every key has been read or dropped.
  bool Exhausted() const;

  std::vector<Wait> waits;
  int flushes = 0;

 private:
  std::deque<std::vector<int>> bursts_;
  std::deque<int> waiting_;  // the rest of the burst that has arrived
  const console::Screen* screen_;
};

// Each of `keys` as a burst of its own: typed one at a time, each after the
// screen was drawn, with nothing waiting behind it.
std::vector<std::vector<int>> OneByOne(const std::vector<int>& keys);

}  // namespace testing_support

#endif  // QUILMAR_TESTS_SUPPORT_SCRIPTED_KEYS_H_
