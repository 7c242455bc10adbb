#ifndef QUILMAR_RUN_LINE_CONVERTER_H_
#define QUILMAR_RUN_LINE_CONVERTER_H_

// Converts one GB line into its Big5 line of the same length, byte pair by
// byte pair, through the reference table.

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/line_span.h"
#include "run/block_classifier.h"
#include "run/reference_table.h"

namespace run {

// What a pair becomes when the table holds no code for it.
inline constexpr std::string_view kNoCode = "??";

// What ConvertWholeLines did with a stretch of text.
struct WholeLines {
  std::size_t size = 0;  // bytes of whole lines at the front, converted
  // The line behind them is for the line reader and the converter, one line
  // at a time: it holds a shape that only the full line rules handle (a lone
  // LF, a NUL, a pair that stops the run, 32,767 bytes or more). When false,
  // the bytes behind them are the start of a line that the text ends before
  // finishing.
  bool nextNeedsLineRules = false;
  // What the line writer writes for those lines: each with a CR LF end. The
  // converted lines themselves when they all end so; otherwise a copy (in
  // the scratch) with an LF after each CR that ended a line alone.
  std::string_view written;
};

// Working storage of ConvertWholeLines.
struct ConvertScratch {
  // How many lines ended by a CR alone the whole lines of a text of `size`
  // bytes take at most; the line after them is left to the line rules. One
  // in eight bytes, so the copy with their LFs stays close to the text's
  // size.
  static constexpr std::size_t LoneCrLimit(std::size_t size) { return size / 8 + 64; }
  // The room `written` takes for a text of `size` bytes with lone CRs.
  static constexpr std::size_t WrittenCapacity(std::size_t size) {
    return size + LoneCrLimit(size) + 64;
  }
  // Takes now all the storage that texts of up to `size` bytes need, so that
  // converting them allocates nothing.
  void Reserve(std::size_t size);

  // The pair starts of the blocks whose pairs are not all converted yet, one
  // word a block, in a ring that holds the longest line.
  std::vector<std::uint64_t> blockStarts;
  // The lone CRs of the blocks that are not copied yet, one word a block, in
  // a ring that holds the longest line and the blocks a copy waits for.
  std::vector<std::uint64_t> blockLoneCrs;
  std::vector<base::LineSpan> longLines;
  std::string written;  // whole lines with an LF after each lone CR
};

// The limits of the line reader and writer that whole lines keep to.
struct LineLimits {
  std::size_t longestLine;  // the longest line the reader gives
  std::size_t listFrom;     // lines from this length on are listed in longLines
};

class LineConverter {
 public:
  // Takes the codes of `table` once, into a table of its own indexed by the
  // pair's bytes; `table` is not used afterwards and may change or go away.
  // `width` chooses the registers of the scan of whole lines: Auto takes the
  // widest the processor has (found at run time), for texts of any length,
  // as Widest does; Widest takes 64 bytes (AVX-512) wherever the processor
  // has them, also to gather the places of the pairs, which are then
  // replaced in batches, and, where it has VBMI2 too, to make the copy with
  // an LF after each lone CR a block at a time with the byte expand, else as
  // WidestNoExpand does; WidestNoExpand is Widest with that copy made a line
  // at a time, else as Wide does; Wide takes 32 bytes (AVX2) wherever the
  // processor has them; Narrow 16 bytes everywhere; Scalar one byte at a
  // time. All give the same results.
  enum class ScanWidth { Auto, Widest, WidestNoExpand, Wide, Narrow, Scalar };
  explicit LineConverter(const ReferenceTable& table, ScanWidth width = ScanWidth::Auto);

  // Whether this processor has the 32-byte registers of the wide scan, and
  // the bit instructions that come with them.
  static bool WideScanAvailable();
  // Whether it has the 64-byte registers of the widest scan.
  static bool WidestScanAvailable();
  // Whether it has, with them, the byte expand of the widest scan's copy
  // (never on a 32-bit build).
  static bool ExpandCopyAvailable();

  // Fills `output` with the converted `line`, of exactly the same length:
  // bytes below 0xA1 are copied; a byte of 0xA1 or above and the byte after
  // it, whatever that is, are replaced by the table's code for their GbIndex,
  // or by "??" when the GbIndex lies beyond the table's last code.
  // Raises 5 for a lead byte at the end of the line (before any lookup) and
  // for a pair whose GbIndex is 0 or less; `output` is then not a complete
  // line. `output` keeps its storage from call to call, so once it has grown
  // to the longest line no call allocates.
  // REQUIRES: `line` and `output` do not overlap.
  void Convert(std::string_view line, std::string& output) const;

  // The same conversion done in place: `line` becomes its converted line.
  // Raises 5 as Convert does; `line` is then partly converted and must not
  // be used as a line of the target.
  void ConvertInPlace(std::string& line) const;

  // Converts, in place, the whole lines at the front of text[0, size) that
  // the line reader would give as they stand: lines of at most
  // limits.longestLine bytes, each ended by CR LF or by a CR alone, with no
  // LF of their own, no NUL and no pair that stops the run, and no more of
  // them ended by a CR alone than ConvertScratch::LoneCrLimit(size) (then
  // nextNeedsLineRules is true at the next block's lines). Returns how many
  // bytes they take, line ends included, and what the line writer would
  // write for them. The bytes behind them are unchanged. `scratch` is working
  // storage, reused from call to call; afterwards its longLines list the
  // converted lines of limits.listFrom bytes or more, in order, at their
  // places in what is written.
  // REQUIRES: text[0] begins a line (no pair and no CR runs into it); size
  // below 4 GiB.
  WholeLines ConvertWholeLines(char* text, std::size_t size, const LineLimits& limits,
                               ConvertScratch& scratch) const;

 private:
  // Converts `size` bytes in place, up to the first block that holds a pair
  // that stops the run (a GbIndex of 0 or less, or a lead byte at the end);
  // false when there is one.
  bool ConvertSpan(unsigned char* bytes, std::size_t size) const;

  // Two bytes per pair, in the order they are written (memcpy in and out, so
  // the order holds on every host), at the slot of the pair's trail byte
  // times 256 plus its lead byte. Only the columns of lead bytes are filled;
  // the rest is never read. Pairs past the table's last code, and those with
  // a GbIndex of 0 or less, hold "??"; the latter are never written because
  // their lines stop the run.
  std::unique_ptr<std::uint16_t[]> pairCodes_;
  ScanWidth width_;
};

}  // namespace run

#endif  // QUILMAR_RUN_LINE_CONVERTER_H_
