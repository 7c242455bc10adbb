/*
 * Plays scripted keys to a reader and records the cursor at each read. Keys flattens texts and key
 * codes into numbers; ReadKey moves a burst from bursts_ to waiting_ once waiting_ is empty, and
 * Flush clears waiting_ alone, so later bursts survive it.
 */
#include "support/scripted_keys.h"

namespace testing_support {

std::vector<int> Keys(std::initializer_list<KeyPart> parts) {
  std::vector<int> keys;
  for (const KeyPart& part : parts) {
    if (part.key >= 0) {
      keys.push_back(part.key);
    } else {
      // Without the cast, byte 0xE4 would become -28 instead of 228 where char is signed.
      for (char byte : part.bytes) keys.push_back(static_cast<unsigned char>(byte));
    }
  }
  return keys;
}

int ScriptedKeys::ReadKey() {
  if (screen_ != nullptr) {
    waits.push_back({screen_->cursorRow(), screen_->cursorColumn(), screen_->cursorShape()});
  }
  // This loops because an empty burst brings no key.
  while (waiting_.empty() && !bursts_.empty()) {
    waiting_.assign(bursts_.front().begin(), bursts_.front().end());
    bursts_.pop_front();
  }
  if (waiting_.empty()) return console::kKeyEndOfInput;
  int key = waiting_.front();
  waiting_.pop_front();
  return key;
}

void ScriptedKeys::Flush() {
  ++flushes;
  waiting_.clear();
}

bool ScriptedKeys::Exhausted() const {
  if (!waiting_.empty()) return false;
  for (const auto& burst : bursts_) {
    if (!burst.empty()) return false;
  }
  return true;
}

std::vector<std::vector<int>> OneByOne(const std::vector<int>& keys) {
  std::vector<std::vector<int>> bursts;
  for (int key : keys) bursts.push_back({key});
  return bursts;
}

}  // namespace testing_support
