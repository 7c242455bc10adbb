#include "console/key_decoder.h"

#include <cstdio>
#include <vector>

namespace console {

namespace {

constexpr unsigned char kEsc = 0x1B;
constexpr unsigned char kDel = 0x7F;
constexpr std::size_t kMaxParameters = 16;
constexpr int kCtrlModifier = 5;

bool IsParameterByte(unsigned char byte) { return byte >= 0x30 && byte <= 0x3F; }
bool IsIntermediateByte(unsigned char byte) { return byte >= 0x20 && byte <= 0x2F; }
bool IsFinalByte(unsigned char byte) { return byte >= 0x40 && byte <= 0x7E; }

// The numbers of a parameter text made of digits and semicolons ("1;5" gives
// 1 and 5; an empty field is 0). False for anything else (private markers,
// intermediate bytes).
bool ParseNumbers(const std::string& text, std::vector<int>& numbers) {
  numbers.clear();
  if (text.empty()) return true;
  int value = 0;
  for (unsigned char byte : text) {
    if (byte == ';') {
      numbers.push_back(value);
      value = 0;
    } else if (byte >= '0' && byte <= '9') {
      value = value * 10 + (byte - '0');
      if (value > 9999) return false;
    } else {
      return false;
    }
  }
  numbers.push_back(value);
  return true;
}

// The key of an arrow-like final byte (A B C D H F), or -1.
int CursorKey(unsigned char final) {
  switch (final) {
    case 'A': return kKeyUp;
    case 'B': return kKeyDown;
    case 'C': return kKeyRight;
    case 'D': return kKeyLeft;
    case 'H': return kKeyHome;
    case 'F': return kKeyEnd;
    default: return -1;
  }
}

// The Ctrl variant of a cursor key, or kKeyUnknown when it has none here.
int WithCtrl(int key) {
  switch (key) {
    case kKeyLeft: return kKeyCtrlLeft;
    case kKeyRight: return kKeyCtrlRight;
    case kKeyHome: return kKeyCtrlHome;
    case kKeyEnd: return kKeyCtrlEnd;
    default: return kKeyUnknown;
  }
}

// A cursor or editing key with an optional modifier number: 1 (or none) is
// the plain key, 5 the Ctrl variant, anything else unknown.
int Modified(int key, int modifier) {
  if (modifier <= 1) return key;
  if (modifier == kCtrlModifier) return WithCtrl(key);
  return kKeyUnknown;
}

// The key of ESC [ n ~, or -1.
int TildeKey(int number) {
  switch (number) {
    case 1: case 7: return kKeyHome;
    case 4: case 8: return kKeyEnd;
    case 2: return kKeyInsert;
    case 3: return kKeyDelete;
    case 5: return kKeyPageUp;
    case 6: return kKeyPageDown;
    case 11: case 12: case 13: case 14: case 15: return kKeyF1 + (number - 11);
    case 17: case 18: case 19: case 20: case 21: return kKeyF1 + 5 + (number - 17);
    case 23: case 24: return kKeyF1 + 10 + (number - 23);
    default: return -1;
  }
}

}  // namespace

void KeyDecoder::Feed(std::string_view bytes) {
  for (char byte : bytes) Feed(static_cast<unsigned char>(byte));
}

void KeyDecoder::Feed(unsigned char byte) {
  switch (state_) {
    case State::Ground:
      if (byte == kEsc) {
        state_ = State::Escape;
      } else if (byte == kDel) {
        Emit(kKeyBackspace);
      } else {
        Emit(byte);
      }
      return;

    case State::Escape:
      if (byte == '[') {
        state_ = State::Csi;
        parameters_.clear();
        overlong_ = false;
      } else if (byte == 'O') {
        state_ = State::Ss3;
        parameters_.clear();
        overlong_ = false;
      } else if (byte == kEsc) {
        Emit(kKeyEscape);  // the second ESC may begin a sequence of its own
      } else if (byte < 0x20) {
        Emit(kKeyEscape);
        state_ = State::Ground;
        Feed(byte);
      } else {
        Emit(kKeyUnknown);  // an Alt combination
        state_ = State::Ground;
      }
      return;

    case State::Csi:
      if (parameters_.empty() && byte == '[') {
        state_ = State::CsiBracket;
      } else if (IsParameterByte(byte) || IsIntermediateByte(byte)) {
        KeepParameter(byte);
      } else if (IsFinalByte(byte)) {
        state_ = State::Ground;
        FinishCsi(byte);
      } else {
        BreakSequence(byte);
      }
      return;

    case State::Ss3:
      if (IsParameterByte(byte)) {
        KeepParameter(byte);
      } else if (IsFinalByte(byte)) {
        state_ = State::Ground;
        FinishSs3(byte);
      } else {
        BreakSequence(byte);
      }
      return;

    case State::CsiBracket:
      state_ = State::Ground;
      if (byte >= 'A' && byte <= 'E') {
        Emit(kKeyF1 + (byte - 'A'));
      } else if (IsFinalByte(byte)) {
        Emit(kKeyUnknown);
      } else {
        Emit(kKeyUnknown);
        Feed(byte);
      }
      return;
  }
}

void KeyDecoder::KeepParameter(unsigned char byte) {
  if (parameters_.size() < kMaxParameters) {
    parameters_ += static_cast<char>(byte);
  } else {
    overlong_ = true;
  }
}

// A byte that cannot go on the sequence ends it as an unknown key, and is
// then decoded on its own.
void KeyDecoder::BreakSequence(unsigned char byte) {
  Emit(kKeyUnknown);
  state_ = State::Ground;
  Feed(byte);
}

void KeyDecoder::FinishCsi(unsigned char final) {
  std::vector<int> numbers;
  if (overlong_ || !ParseNumbers(parameters_, numbers) || numbers.size() > 2) {
    Emit(kKeyUnknown);
    return;
  }
  int modifier = numbers.size() == 2 ? numbers[1] : 1;
  if (final == '~') {
    int key = numbers.empty() ? -1 : TildeKey(numbers[0]);
    if (key < 0) {
      Emit(kKeyUnknown);
    } else if (key == kKeyHome || key == kKeyEnd) {
      Emit(Modified(key, modifier));
    } else {
      Emit(modifier <= 1 ? key : kKeyUnknown);
    }
    return;
  }
  int key = CursorKey(final);
  // The plain form has no parameters; the modified form is 1;m.
  bool plainForm = numbers.empty() || (numbers.size() == 1 && numbers[0] == 1);
  bool modifiedForm = numbers.size() == 2 && numbers[0] == 1;
  if (key < 0 || !(plainForm || modifiedForm)) {
    Emit(kKeyUnknown);
    return;
  }
  Emit(Modified(key, modifier));
}

void KeyDecoder::FinishSs3(unsigned char final) {
  std::vector<int> numbers;
  if (overlong_ || !ParseNumbers(parameters_, numbers) || numbers.size() > 2) {
    Emit(kKeyUnknown);
    return;
  }
  // Some terminals send the modifier alone (ESC O 5 D), some as 1;5.
  int modifier = numbers.empty() ? 1 : numbers.back();
  if (int key = CursorKey(final); key >= 0) {
    Emit(Modified(key, modifier));
  } else if (final >= 'P' && final <= 'S') {
    Emit(modifier <= 1 ? kKeyF1 + (final - 'P') : kKeyUnknown);
  } else if (!numbers.empty()) {
    Emit(kKeyUnknown);
  } else if (final == 'c') {
    Emit(kKeyCtrlRight);
  } else if (final == 'd') {
    Emit(kKeyCtrlLeft);
  } else if (final == 'M') {
    Emit('\r');
  } else if (final >= 'j' && final <= 'y') {
    // The keypad in application mode: * + , - . / and the digits.
    Emit(static_cast<unsigned char>(final - 'j' + '*'));
  } else {
    Emit(kKeyUnknown);
  }
}

int KeyDecoder::TakeKey() {
  int key = keys_.front();
  keys_.pop_front();
  return key;
}

void KeyDecoder::Timeout() {
  if (state_ == State::Escape) {
    Emit(kKeyEscape);
  } else if (state_ != State::Ground) {
    Emit(kKeyUnknown);
  }
  state_ = State::Ground;
}

void KeyDecoder::Clear() {
  state_ = State::Ground;
  parameters_.clear();
  overlong_ = false;
  keys_.clear();
}

std::string KeyName(int key) {
  static const char* const kNames[] = {"Up",     "Down",      "Left",     "Right",    "Home",
                                       "End",    "Insert",    "Delete",   "PageUp",   "PageDown",
                                       "Ctrl-Left", "Ctrl-Right", "Ctrl-Home", "Ctrl-End",
                                       "Unknown"};
  if (key >= kKeyF1 && key <= kKeyF12) {
    std::string name = std::to_string(key - kKeyF1 + 1);
    name.insert(name.begin(), 'F');
    return name;
  }
  if (key >= kKeyUp && key <= kKeyUnknown) return kNames[key - kKeyUp];
  if (key > 0x20 && key < 0x7F) return std::string(1, static_cast<char>(key));
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", static_cast<unsigned>(key & 0xFF));
  return text;
}

}  // namespace console
