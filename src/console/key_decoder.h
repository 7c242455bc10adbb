#ifndef QUILMAR_CONSOLE_KEY_DECODER_H_
#define QUILMAR_CONSOLE_KEY_DECODER_H_

// Turns the bytes that a terminal sends for its keys into keys: the byte
// values 0 to 255 for ordinary keys and control keys, and codes above the
// byte range for the named keys (arrows, Home, End, function keys and so on).
// Pure: no terminal, no clock; the reader tells it when a wait ran out.

#include <deque>
#include <string>
#include <string_view>

namespace console {

// Keys 0 to 255 are bytes. The named keys follow them.
inline constexpr int kKeyUp = 0x100;
inline constexpr int kKeyDown = 0x101;
inline constexpr int kKeyLeft = 0x102;
inline constexpr int kKeyRight = 0x103;
inline constexpr int kKeyHome = 0x104;
inline constexpr int kKeyEnd = 0x105;
inline constexpr int kKeyInsert = 0x106;
inline constexpr int kKeyDelete = 0x107;
inline constexpr int kKeyPageUp = 0x108;
inline constexpr int kKeyPageDown = 0x109;
inline constexpr int kKeyCtrlLeft = 0x10A;
inline constexpr int kKeyCtrlRight = 0x10B;
inline constexpr int kKeyCtrlHome = 0x10C;
inline constexpr int kKeyCtrlEnd = 0x10D;
// Every other key the terminal can send: Alt combinations, keys with Shift or
// Alt or other modifier mixes, and escape sequences this decoder does not
// know. The line editor answers it with the bell.
inline constexpr int kKeyUnknown = 0x10E;
inline constexpr int kKeyF1 = 0x110;  // F1 to F12 are kKeyF1 to kKeyF1 + 11
inline constexpr int kKeyF12 = kKeyF1 + 11;

inline constexpr int kKeyEscape = 27;     // a lone Esc is the byte 27
inline constexpr int kKeyBackspace = 8;   // 0x7F and 0x08 both decode to it

// How long a reader waits after an Esc byte for the rest of a sequence
// before it calls Timeout().
inline constexpr int kEscapeWaitMs = 50;

// Recognised sequences (ESC is 0x1B; m is a modifier number, 5 for Ctrl):
//   ESC [ A B C D H F, ESC O A B C D H F        Up Down Right Left Home End
//   ESC [ 1;m A..D H F, ESC O m A..D H F        with m = 5: Ctrl-Right, Ctrl-Left,
//                                               Ctrl-Home, Ctrl-End; other m: unknown
//   ESC O c, ESC O d                            Ctrl-Right, Ctrl-Left (rxvt)
//   ESC [ n ~  n = 1 7 Home, 4 8 End, 2 Insert, 3 Delete, 5 PgUp, 6 PgDn,
//              11..15 F1..F5, 17..21 F6..F10, 23 24 F11 F12; ESC [ n;5 ~ for
//              Home/End gives Ctrl-Home/Ctrl-End, other modifiers: unknown
//   ESC O P Q R S                               F1..F4
//   ESC [ [ A..E                                F1..F5 (Linux console)
//   ESC O M, ESC O j..y                         keypad Enter and keypad bytes
// Any other CSI sequence (ESC [, parameter bytes 0x30-0x3F, intermediate bytes
// 0x20-0x2F, a final byte 0x40-0x7E) is consumed whole and is kKeyUnknown. A
// byte that breaks the grammar of a sequence ends it as kKeyUnknown and is
// then decoded afresh. ESC followed by another byte is an Alt combination
// (kKeyUnknown), except: ESC ESC is an Esc and the second ESC starts anew, and
// ESC followed by a control byte is an Esc and then that byte.
class KeyDecoder {
 public:
  KeyDecoder() = default;

  // Takes the next byte from the terminal. Completed keys queue up.
  void Feed(unsigned char byte);
  void Feed(std::string_view bytes);

  // Whether a completed key waits in the queue.
  bool HasKey() const { return !keys_.empty(); }
  // The oldest completed key, taken from the queue.
  // REQUIRES: HasKey().
  int TakeKey();

  // Whether the bytes fed so far end inside a sequence.
  bool Pending() const { return state_ != State::Ground; }
  // No further byte came within the wait: a lone ESC becomes the Esc key,
  // any other unfinished sequence kKeyUnknown.
  void Timeout();

  // Forgets the unfinished sequence and every queued key.
  void Clear();

 private:
  enum class State { Ground, Escape, Csi, Ss3, CsiBracket };

  void KeepParameter(unsigned char byte);
  void BreakSequence(unsigned char byte);
  void FinishCsi(unsigned char final);
  void FinishSs3(unsigned char final);
  void Emit(int key) { keys_.push_back(key); }

  State state_ = State::Ground;
  std::string parameters_;   // parameter and intermediate bytes of a CSI or SS3 sequence
  bool overlong_ = false;    // the parameters did not fit; the sequence is unknown
  std::deque<int> keys_;
};

// The name of `key` for test messages: "A", "0x03", "Left", "F5", ...
std::string KeyName(int key);

}  // namespace console

#endif  // QUILMAR_CONSOLE_KEY_DECODER_H_
