// Building the mounted tree in two passes over the entries: first every
// folder their names pass through (merged case-blind, the first spelling
// kept), then the files, so that a file meets every folder of its name
// whichever comes first in the archive.
#include "cli/mount_tree.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include <pressor/archive/safe_path.h>
#include <pressor/archive/target_files.h>
#include "cli/host_names.h"
#include "cli/name_display.h"
#include "platform/dos_files.h"

namespace pressor::cli {

namespace {

constexpr uint32_t kFolderMode = 0755;
constexpr uint32_t kPayloadFolderMode = 0555;
constexpr const char* kPayloadFolder = ".payload";

std::string Folded(const std::string& name) {
  std::string folded = name;
  for (char& c : folded)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return folded;
}

std::string HexByte(unsigned char c) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  return {'%', kDigits[c >> 4], kDigits[c & 15]};
}

// A part of a name that must not be shown as it is, written so that it
// can: the dots of "." and "..", a drive's colon, a NUL.
std::string SafePart(const std::string& part, bool first) {
  std::string safe;
  if (part == "." || part == "..") {
    for (size_t i = 0; i < part.size(); ++i) safe += HexByte('.');
    return safe;
  }
  for (size_t i = 0; i < part.size(); ++i) {
    const char c = part[i];
    if (c == '\0' || (c == ':' && first && i == 1))
      safe += HexByte(static_cast<unsigned char>(c));
    else
      safe += c;
  }
  return safe;
}

// A part in the locale's character set; its bytes beyond ASCII as %XX
// when that set cannot hold it.
std::optional<std::string> HostPart(const std::string& text, std::string& spelled) {
  if (auto host = HostNameOfText(text)) return host;
  spelled.clear();
  for (unsigned char c : text)
    spelled += c < 0x80 ? std::string(1, static_cast<char>(c)) : HexByte(c);
  return std::nullopt;
}

struct ShownName {
  std::vector<std::string> parts;  // host bytes
  std::optional<std::string> why;  // set when the parts are not the name as stored
};

ShownName ShownNameOf(const ReaderEntry& e) {
  ShownName shown;
  std::optional<std::string> unsafe = UnsafeNameReason(e.storedName, false);
  if (!unsafe) unsafe = UnsafeNameReason(e.name, false);
  std::vector<std::string> parts = NameComponents(e.name);
  if (unsafe) {
    shown.why = *unsafe;
    for (size_t i = 0; i < parts.size(); ++i) parts[i] = SafePart(parts[i], i == 0);
  }
  if (parts.empty()) {
    parts.push_back("%00");
    if (!shown.why) shown.why = "the name is empty";
  }
  for (std::string& part : parts) {
    std::string spelled;
    if (auto host = HostPart(part, spelled)) {
      part = std::move(*host);
    } else {
      part = std::move(spelled);
      if (!shown.why) shown.why = "the locale's character set cannot hold the name";
    }
  }
  shown.parts = std::move(parts);
  return shown;
}

class TreeBuilder {
 public:
  explicit TreeBuilder(ArchiveTree& out) : out_(out) {
    MountNode root;
    root.folder = true;
    root.mode = kFolderMode;
    out_.tree.nodes.push_back(std::move(root));
  }

  uint32_t AddNode(uint32_t parent, std::string name, bool folder, uint32_t mode) {
    MountNode node;
    node.name = std::move(name);
    node.folder = folder;
    node.mode = mode;
    node.parent = parent;
    const auto index = static_cast<uint32_t>(out_.tree.nodes.size());
    shown_.emplace(Key(parent, Folded(node.name)), index);
    out_.tree.nodes[parent].children.push_back(index);
    out_.tree.nodes.push_back(std::move(node));
    return index;
  }

  // The folder part of the name leads to below parent, made when missing;
  // a name another folder (or .payload) already holds in another spelling
  // is that folder.
  uint32_t Folder(uint32_t parent, const std::string& part) {
    const std::string key = Key(parent, Folded(part));
    if (auto found = folders_.find(key); found != folders_.end()) return found->second;
    std::string name = part;
    const bool taken = shown_.count(key) != 0;  // by the payload's folder
    if (taken) name = FreeName(parent, part);
    const uint32_t index = AddNode(parent, std::move(name), true, kFolderMode);
    folders_.emplace(key, index);
    if (taken) renamed_.insert(index);
    return index;
  }

  // The folder of the name's parts but the last; renamed tells whether a
  // folder on the way is not shown under its own name.
  uint32_t FolderOf(const std::vector<std::string>& parts, bool* renamed = nullptr) {
    uint32_t folder = 0;
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
      folder = Folder(folder, parts[i]);
      if (renamed && renamed_.count(folder)) *renamed = true;
    }
    return folder;
  }

  // "NAME~2", "NAME~3"...: the first spelling no name of the folder has,
  // in any case.
  std::string FreeName(uint32_t parent, const std::string& name) {
    for (int n = 2;; ++n) {
      std::string candidate = name + "~" + std::to_string(n);
      if (!shown_.count(Key(parent, Folded(candidate)))) return candidate;
    }
  }

  // The file's node: a new one, or the earlier entry's of exactly that
  // name. why says what renamed it, if anything did.
  uint32_t File(uint32_t parent, const std::string& name, size_t entry,
                std::optional<std::string>& why, std::optional<size_t>& replaced) {
    const std::string exact = Key(parent, name);
    if (auto found = files_.find(exact); found != files_.end()) {
      // The later entry takes the earlier one's place, renamed or not.
      replaced = static_cast<size_t>(out_.tree.nodes[found->second].content);
      if (auto clash = clashes_.find(found->second); clash != clashes_.end())
        why = why ? *why + "; " + clash->second : clash->second;
      return found->second;
    }
    std::string shown = name;
    std::optional<std::string> clash;
    if (auto taken = shown_.find(Key(parent, Folded(name))); taken != shown_.end()) {
      const MountNode& other = out_.tree.nodes[taken->second];
      shown = FreeName(parent, name);
      clash = other.folder ? "a folder has that name" : "a case twin of " + PathOf(taken->second);
      why = why ? *why + "; " + *clash : *clash;
    }
    const uint32_t index = AddNode(parent, std::move(shown), false, 0);
    if (clash) clashes_.emplace(index, *clash);
    files_.emplace(exact, index);
    out_.tree.nodes[index].content = entry;
    return index;
  }

  std::string PathOf(uint32_t index) const {
    std::string path;
    for (uint32_t i = index; i != 0; i = out_.tree.nodes[i].parent)
      path = out_.tree.nodes[i].name + (path.empty() ? "" : "/" + path);
    return path;
  }

  // Each folder's time: its newest file's.
  void DateFolders() {
    auto& nodes = out_.tree.nodes;
    for (size_t i = 1; i < nodes.size(); ++i) {
      if (nodes[i].folder) continue;
      for (uint32_t p = nodes[i].parent;; p = nodes[p].parent) {
        nodes[p].modified = std::max(nodes[p].modified, nodes[i].modified);
        if (p == 0) break;
      }
    }
  }

 private:
  static std::string Key(uint32_t parent, const std::string& name) {
    return std::to_string(parent) + "/" + name;
  }

  ArchiveTree& out_;
  std::unordered_map<std::string, uint32_t> shown_;    // "PARENT/folded name" -> node
  std::unordered_map<std::string, uint32_t> folders_;  // "PARENT/folded part" -> folder node
  std::unordered_map<std::string, uint32_t> files_;    // "PARENT/exact name" -> file node
  std::unordered_map<uint32_t, std::string> clashes_;  // renamed file node -> why
  std::unordered_set<uint32_t> renamed_;               // folders renamed for .payload
};

}  // namespace

std::string PayloadTextFile(const Payload& payload) {
  std::string text;
  for (const std::string& line : payload.PayloadTexts) text += line + "\n";
  return text;
}

ArchiveTree BuildArchiveTree(const std::vector<ReaderEntry>& entries,
                             const std::optional<Payload>& payload,
                             const MountTreeSettings& settings) {
  ArchiveTree out;
  out.contents.entries = entries.size();
  out.contents.payload = payload.has_value();
  TreeBuilder builder(out);
  if (payload) {
    const uint32_t folder = builder.AddNode(0, kPayloadFolder, true, kPayloadFolderMode);
    const uint32_t texts = builder.AddNode(folder, "texts.txt", false, 0444);
    out.tree.nodes[texts].size = static_cast<int64_t>(PayloadTextFile(*payload).size());
    out.tree.nodes[texts].content = out.contents.Texts();
    const uint32_t span = builder.AddNode(folder, "archive.kwb", false, 0444);
    out.tree.nodes[span].size = payload->ArchiveEnd - payload->ArchiveStart;
    out.tree.nodes[span].content = out.contents.ArchiveSpan();
  }

  std::vector<ShownName> names;
  names.reserve(entries.size());
  for (const ReaderEntry& e : entries) {
    names.push_back(ShownNameOf(e));
    builder.FolderOf(names.back().parts);
  }

  // The notes in archive order: a hidden entry's note stands where it is.
  std::vector<std::optional<std::string>> notes(entries.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    const ReaderEntry& e = entries[i];
    ShownName& name = names[i];
    std::optional<size_t> replaced;
    bool folderRenamed = false;
    const uint32_t folder = builder.FolderOf(name.parts, &folderRenamed);
    if (folderRenamed && !name.why) name.why = "the installer's payload has the folder's name";
    const uint32_t index = builder.File(folder, name.parts.back(), i, name.why, replaced);
    MountNode& node = out.tree.nodes[index];
    node.content = i;
    node.size = std::max<int32_t>(e.size, 0);
    node.mode = (e.attributes & kAttributeReadOnly) ? 0444 : 0644;
    node.modified = std::max<int64_t>(dos::UnpackDosDateTime(e.fileTime, settings.zone), 0);
    const std::string shown = DisplayName(e.storedName, settings.nameEncoding);
    if (replaced) {
      notes[*replaced] = DisplayName(entries[*replaced].storedName, settings.nameEncoding) +
                         " (entry " + std::to_string(*replaced + 1) + "): not shown: entry " +
                         std::to_string(i + 1) + " has the same name";
    }
    if (name.why)
      notes[i] =
          shown + ": shown as " + ShownHostName(builder.PathOf(index)) + " (" + *name.why + ")";
  }
  builder.DateFolders();
  for (auto& note : notes)
    if (note) out.notes.push_back(std::move(*note));
  return out;
}

}  // namespace pressor::cli
