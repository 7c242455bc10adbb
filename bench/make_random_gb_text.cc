// make_random_gb_text: GB2312 texts for the conversion bench, each line ended
// by CR LF (or CR alone), its characters at random a printable ASCII byte or a GB2312
// character that the C library converts into BIG5:
//
//   make_random_gb_text FILE BYTES [SEED [KIND]]
//
// KIND "mixed" (the default): lines of 0 to 120 characters, half of them GB;
// "dense": the same lines, GB characters only; "ascii": ASCII only; "long":
// lines of 10,000 bytes, half GB; "cr": the lines of "mixed", each ended by a
// CR alone. Writes whole lines until the file holds at least BYTES bytes.

#include <iconv.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "tools/gb_code_answer.h"

int main(int argc, char** argv) {
  if (argc < 3 || argc > 5) {
    std::fprintf(stderr, "usage: make_random_gb_text FILE BYTES [SEED [mixed|dense|ascii|long|cr]]\n");
    return 2;
  }
  const unsigned long long size = std::strtoull(argv[2], nullptr, 10);
  std::mt19937_64 random(argc >= 4 ? std::strtoull(argv[3], nullptr, 10) : 2026);
  const std::string_view kind = argc == 5 ? argv[4] : "mixed";
  if (kind != "mixed" && kind != "dense" && kind != "ascii" && kind != "long" &&
      kind != "cr") {
    std::fprintf(stderr, "make_random_gb_text: unknown kind %s\n", argv[4]);
    return 2;
  }
  // Of 4 characters, how many are GB ones.
  const unsigned gbShare = kind == "dense" ? 4 : kind == "ascii" ? 0 : 2;

  iconv_t converter = iconv_open("BIG5", "GB2312");
  if (converter == reinterpret_cast<iconv_t>(-1)) {
    std::perror("make_random_gb_text: iconv_open BIG5 from GB2312");
    return 1;
  }
  std::vector<std::string> codes;
  for (int lead = 0xA1; lead <= 0xF7; ++lead) {
    for (int trail = 0xA1; trail <= 0xFE; ++trail) {
      if (tools::Converts(converter, static_cast<unsigned char>(lead),
                          static_cast<unsigned char>(trail))) {
        codes.push_back({static_cast<char>(lead), static_cast<char>(trail)});
      }
    }
  }
  iconv_close(converter);

  std::FILE* file = std::fopen(argv[1], "wb");
  if (file == nullptr) {
    std::perror(argv[1]);
    return 1;
  }
  std::string line;
  unsigned long long written = 0;
  while (written < size) {
    line.clear();
    if (kind == "long") {
      while (line.size() < 10000) {
        if (random() % 4 < gbShare && line.size() + 2 <= 10000) {
          line += codes[random() % codes.size()];
        } else {
          line += static_cast<char>(0x20 + random() % 0x5F);
        }
      }
    } else {
      const auto length = random() % 121;
      for (unsigned long i = 0; i < length; ++i) {
        if (random() % 4 < gbShare) {
          line += codes[random() % codes.size()];
        } else {
          line += static_cast<char>(0x20 + random() % 0x5F);
        }
      }
    }
    line += kind == "cr" ? "\r" : "\r\n";
    if (std::fwrite(line.data(), 1, line.size(), file) != line.size()) {
      std::perror(argv[1]);
      return 1;
    }
    written += line.size();
  }
  if (std::fclose(file) != 0) {
    std::perror(argv[1]);
    return 1;
  }
  return 0;
}
