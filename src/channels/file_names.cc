#include "channels/file_names.h"

#include <cerrno>
#include <utility>

#include "base/ascii.h"
#include "base/runtime_error.h"
#include "channels/host_errors.h"

namespace channels {

using base::RaiseError;
namespace error = base::error;

namespace {

constexpr char kCurrentDrive = 'C';
constexpr std::size_t kBaseBytes = 8;
constexpr std::size_t kExtensionBytes = 3;

bool IsSeparator(char byte) { return byte == '\\' || byte == '/'; }

// The bytes that no part of a name may hold.
bool IsRefused(char byte) {
  if (static_cast<unsigned char>(byte) < 0x20) return true;
  switch (byte) {
    case '"': case '+': case ',': case ':': case ';': case '<':
    case '=': case '>': case '[': case ']': case '|':
      return true;
    default:
      return false;
  }
}

// The entries of `directory`: from `listings` when there are any, else
// listed through `fileSystem` into `listed`. A directory that cannot be listed
// because it is missing, no directory or closed to the run has no entries
// to give (null); a listing that fails otherwise (a read of the directory
// that breaks off) raises the host's error.
const std::vector<host::DirectoryEntry>* ListingOf(host::FileSystem& fileSystem,
                                                   FolderListings* listings,
                                                   const std::string& directory,
                                                   std::vector<host::DirectoryEntry>& listed) {
  const std::vector<host::DirectoryEntry>* listing = nullptr;
  int err = 0;
  if (listings != nullptr) {
    listing = listings->Listing(directory, err);
  } else {
    err = fileSystem.List(directory, listed);
    if (err == 0) listing = &listed;
  }
  if (err != 0 && err != ENOENT && err != ENOTDIR && !IsRefusal(err)) {
    RaiseError(ErrorCodeFor(HostStep::Read, err));
  }
  return listing;
}

// What a part of a name is on the host.
enum class PartRole {
  File,    // the last part: reached by its spelling, ignoring letter case
  Folder,  // a part in front of a separator: by its 8-plus-3 shape as well
};

// The spelling under which the part `spelling` (canonical text `shape`) is
// reached in the host directory `directory`. A file: the entry spelled
// exactly so, else the spelling in capitals, else in small letters, else the
// first entry in byte order that differs only in ASCII letter case. A folder
// likewise, else the first entry in byte order (no ordinary file) whose own
// 8-plus-3 shape is `shape`. When nothing fits, the spelling itself, and
// `present` is cleared (nothing below it exists either), and `missing` is
// set when the directory was listed and holds no such entry.
//
// The first three are asked for directly, so that the directory is listed
// only for a name that none of them spells. Capitals come first in byte order
// among the case variants of a name anyway; small letters are the common
// spelling of files on the host, taken before any mixed one.
std::string HostSpelling(host::FileSystem& fileSystem, FolderListings* listings,
                         const std::string& directory,
                         const std::string& spelling, std::string_view shape, PartRole role,
                         bool& present, bool& missing) {
  host::Status status = fileSystem.Stat(JoinHost(directory, spelling));
  if (status.error == 0 || (status.error != ENOENT && status.error != ENOTDIR)) return spelling;
  if (status.error == ENOENT) {
    for (const std::string& variant : {base::Capitals(spelling), base::SmallLetters(spelling)}) {
      if (variant != spelling && fileSystem.Stat(JoinHost(directory, variant)).error == 0) {
        return variant;
      }
    }
  }
  std::vector<host::DirectoryEntry> listed;
  const std::vector<host::DirectoryEntry>* listing = ListingOf(fileSystem, listings, directory, listed);
  if (listing == nullptr) {
    present = false;
    return spelling;
  }
  const std::vector<host::DirectoryEntry>& entries = *listing;
  const std::string* best = nullptr;
  for (const host::DirectoryEntry& entry : entries) {
    if (entry.name.size() != spelling.size()) continue;
    if (entry.name == spelling) return spelling;  // a link that leads nowhere
    if (base::EqualIgnoringCase(entry.name, spelling) && (best == nullptr || entry.name < *best)) {
      best = &entry.name;
    }
  }
  if (best == nullptr && role == PartRole::Folder) {
    for (const host::DirectoryEntry& entry : entries) {
      if (entry.isRegular || (best != nullptr && !(entry.name < *best))) continue;
      std::optional<std::string> form = ShortFormOf(entry.name);
      if (form && *form == shape) best = &entry.name;
    }
  }
  if (best != nullptr) return *best;
  present = false;
  missing = true;
  return spelling;
}

enum class PartKind { Plain, Dot, DotDot };

// One finished part of the name being resolved.
struct Part {
  std::size_t start;     // where the part begins in the canonical text
  std::string spelling;  // as the host or the user spells it
  bool fromHost;         // a part of the working directory
  std::string shape;     // its canonical text, without a dot that ends it
};

// Builds one canonical name byte by byte, with the parts it is made of.
class NameBuilder {
 public:
  NameBuilder(host::FileSystem& fileSystem, FolderListings* listings)
      : fileSystem_(fileSystem), listings_(listings) {}

  HostName Build(std::string_view name) {
    std::size_t at = 0;
    char drive = kCurrentDrive;
    if (name.size() >= 2 && name[1] == ':') {
      drive = base::Capital(name[0]);
      at = 2;
    }
    if (drive != kCurrentDrive) RaiseError(error::kDeviceUnavailable);
    text_ = {drive, ':'};
    if (at == name.size() || !IsSeparator(name[at])) PutCurrentDirectory();
    StartPart();
    for (; at < name.size(); ++at) TakeByte(name[at]);
    bool wildcard = wildcard_;
    EndPart(nullptr);
    bool missing = false;
    std::string hostPath = HostPath(missing);
    // A name that ends with a separator names a folder, never the file in
    // front of the separator.
    if (IsSeparator(text_.back()) && hostPath != "/") hostPath += '/';
    return HostName{text_, std::move(hostPath), wildcard, missing};
  }

 private:
  // The working directory's parts with a backslash in front of each and
  // after the last: on the host as it spells them, in the canonical form by
  // their 8-plus-3 shapes (a part without one, in capitals as it is).
  void PutCurrentDirectory() {
    std::string directory;
    if (fileSystem_.CurrentDirectory(directory) != 0) RaiseError(error::kDeviceUnavailable);
    text_ += '\\';
    std::size_t at = 0;
    while (at < directory.size()) {
      if (directory[at] == '/') {
        ++at;
        continue;
      }
      std::size_t end = directory.find('/', at);
      if (end == std::string::npos) end = directory.size();
      std::string spelling = directory.substr(at, end - at);
      std::string shape = ShortFormOf(spelling).value_or(base::Capitals(spelling));
      parts_.push_back({text_.size(), std::move(spelling), true, shape});
      text_ += shape;
      text_ += '\\';
      at = end;
    }
    if (text_.size() > kMaxCanonicalName) RaiseError(error::kBadFileName);
  }

  void StartPart() {
    partStart_ = text_.size();
    spelling_.clear();
    kind_ = PartKind::Plain;
    baseLength_ = 0;
    extensionLength_ = 0;
    inExtension_ = false;
    wildcard_ = false;
  }

  // Room for one more byte, or 64.
  void NeedRoom() const {
    if (text_.size() >= kMaxCanonicalName) RaiseError(error::kBadFileName);
  }

  void TakeByte(char byte) {
    NeedRoom();
    if (IsSeparator(byte)) {
      EndPart(&byte);
      StartPart();
      return;
    }
    if (byte == '.') {
      TakeDot();
      return;
    }
    if (kind_ != PartKind::Plain || IsRefused(byte)) RaiseError(error::kBadFileName);
    if (byte == '*' || byte == '?') wildcard_ = true;
    if (!inExtension_ && baseLength_ == kBaseBytes) {
      // The ninth byte of a base begins the extension.
      text_ += '.';
      spelling_ += '.';
      inExtension_ = true;
      NeedRoom();
    }
    if (inExtension_) {
      if (extensionLength_ == kExtensionBytes) return;  // dropped
      ++extensionLength_;
    } else {
      ++baseLength_;
    }
    text_ += base::Capital(byte);
    spelling_ += byte;
  }

  void TakeDot() {
    if (kind_ == PartKind::DotDot) RaiseError(error::kBadFileName);
    if (kind_ == PartKind::Dot) {
      kind_ = PartKind::DotDot;
    } else if (text_.size() == partStart_) {
      kind_ = PartKind::Dot;
    } else {
      if (inExtension_) RaiseError(error::kBadFileName);
      inExtension_ = true;
      spelling_ += '.';
    }
    text_ += '.';
  }

  // Finishes the current part at the separator `separator`, or at the end of
  // the name when it is null.
  void EndPart(const char* separator) {
    switch (kind_) {
      case PartKind::Dot:
        text_.resize(partStart_);
        return;
      case PartKind::DotDot:
        if (parts_.empty()) RaiseError(error::kBadFileName);
        text_.resize(parts_.back().start);
        parts_.pop_back();
        return;
      case PartKind::Plain:
        if (text_.size() > partStart_) {
          // "ABC." has no extension: the host file is "ABC".
          std::string shape = text_.substr(partStart_);
          if (inExtension_ && extensionLength_ == 0) {
            spelling_.pop_back();
            shape.pop_back();
          }
          parts_.push_back({partStart_, std::move(spelling_), false, std::move(shape)});
          spelling_.clear();
        }
        if (separator != nullptr) text_ += *separator;
        return;
    }
  }

  // The host path; `missing` is set when the look-up of the last part
  // found its directory without such an entry.
  std::string HostPath(bool& missing) {
    std::string path;
    bool present = true;
    for (std::size_t i = 0; i < parts_.size(); ++i) {
      const Part& part = parts_[i];
      std::string directory = path.empty() ? "/" : path;
      std::string spelling = part.spelling;
      if (!part.fromHost && present) {
        // Every part but the last is a folder; so is the last one when a
        // separator follows it.
        bool folder = i + 1 < parts_.size() || IsSeparator(text_.back());
        spelling = HostSpelling(fileSystem_, listings_, directory, spelling, part.shape,
                                folder ? PartRole::Folder : PartRole::File, present,
                                missing);
        if (i + 1 < parts_.size()) missing = false;
      }
      path = JoinHost(directory, spelling);
    }
    return path.empty() ? "/" : path;
  }

  host::FileSystem& fileSystem_;
  FolderListings* listings_;
  std::string text_;  // the canonical name so far
  std::vector<Part> parts_;
  // The current part.
  std::size_t partStart_ = 0;
  std::string spelling_;  // the user's bytes, shaped, in their own case
  PartKind kind_ = PartKind::Plain;
  std::size_t baseLength_ = 0;
  std::size_t extensionLength_ = 0;
  bool inExtension_ = false;
  bool wildcard_ = false;
};

// An 8-plus-3 form laid out in 11 bytes: the base padded with blanks to 8,
// the extension padded to 3. In a pattern a "*" fills the rest of its field
// with "?".
std::string PaddedForm(std::string_view form, bool pattern) {
  std::string padded(kBaseBytes + kExtensionBytes, ' ');
  std::size_t dot = form.find('.');
  std::string_view fields[2] = {form.substr(0, dot),
                                dot == std::string_view::npos ? std::string_view()
                                                              : form.substr(dot + 1)};
  std::size_t starts[2] = {0, kBaseBytes};
  std::size_t widths[2] = {kBaseBytes, kExtensionBytes};
  for (int f = 0; f < 2; ++f) {
    for (std::size_t i = 0; i < widths[f] && i < fields[f].size(); ++i) {
      if (pattern && fields[f][i] == '*') {
        for (std::size_t j = i; j < widths[f]; ++j) padded[starts[f] + j] = '?';
        break;
      }
      padded[starts[f] + i] = fields[f][i];
    }
  }
  return padded;
}

}  // namespace

HostName CanonicalName(std::string_view name, host::FileSystem& fileSystem,
                       FolderListings* listings) {
  return NameBuilder(fileSystem, listings).Build(name);
}

std::string JoinHost(const std::string& directory, const std::string& entry) {
  return directory == "/" ? "/" + entry : directory + "/" + entry;
}

std::optional<std::string> ShortFormOf(std::string_view entryName) {
  if (entryName.empty() || entryName[0] == '.') return std::nullopt;
  std::string form;
  std::size_t baseLength = 0;
  std::size_t extensionLength = 0;
  bool inExtension = false;
  for (char byte : entryName) {
    if (byte == '.') {
      if (inExtension) return std::nullopt;
      inExtension = true;
      form += '.';
      continue;
    }
    if (IsRefused(byte) || IsSeparator(byte)) return std::nullopt;
    if (!inExtension && baseLength == kBaseBytes) {
      form += '.';
      inExtension = true;
    }
    if (inExtension) {
      if (extensionLength == kExtensionBytes) continue;
      ++extensionLength;
    } else {
      ++baseLength;
    }
    form += base::Capital(byte);
  }
  if (inExtension && extensionLength == 0) form.pop_back();
  return form;
}

bool MatchesWildcard(std::string_view pattern, std::string_view shortForm) {
  std::string want = PaddedForm(pattern, true);
  std::string have = PaddedForm(shortForm, false);
  for (std::size_t i = 0; i < want.size(); ++i) {
    if (want[i] != '?' && base::Capital(want[i]) != base::Capital(have[i])) return false;
  }
  return true;
}

std::string DirectoryOf(std::string_view path) {
  std::size_t slash = path.find_last_of('/');
  if (slash == std::string_view::npos) return ".";
  if (slash == 0) return "/";
  return std::string(path.substr(0, slash));
}

std::vector<std::string> MatchingFiles(const HostName& pattern, host::FileSystem& fileSystem) {
  const std::string directory = DirectoryOf(pattern.hostPath);
  std::size_t separator = pattern.canonical.find_last_of("\\/");
  std::string_view last = std::string_view(pattern.canonical).substr(separator + 1);

  std::vector<std::string> matches;
  std::vector<host::DirectoryEntry> entries;
  if (fileSystem.List(directory, entries) != 0) return matches;
  for (const host::DirectoryEntry& entry : entries) {
    if (!entry.isRegular) continue;
    std::optional<std::string> form = ShortFormOf(entry.name);
    if (form && MatchesWildcard(last, *form)) matches.push_back(JoinHost(directory, entry.name));
  }
  return matches;
}

}  // namespace channels
