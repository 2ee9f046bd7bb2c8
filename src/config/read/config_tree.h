#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vek::config {

/// An element that holds other elements. Those that hold only text are its values.
struct ConfigNode {
  std::string name;
  std::map<std::string, std::string, std::less<>> values;
  std::vector<ConfigNode> children;
};

/// A file of nested elements. The scanner knows tags, text, the declaration and comments, and nothing else; what it
/// cannot make sense of ends the element that it stands in. Paths are element names joined by ':', from the root's on.
class ConfigTree {
 public:
  ConfigTree() = default;
  explicit ConfigTree(std::string_view text);

  /// Nothing when the file cannot be read. A file with text but no element that the scanner can close is said on the
  /// debug output, since nothing in it takes effect.
  static std::optional<ConfigTree> Load(std::string_view file);

  const ConfigNode* findNode(std::string_view path) const;
  /// The file that the tree was loaded from; empty for a tree made from text.
  const std::string& file() const { return file_; }

  /// While quiet, the sections of the tree say nothing on the debug output. A file that is read twice is quiet the
  /// first time, so that each bad value in it is said once, with what it leaves in force at the end.
  void setQuiet(bool quiet) { quiet_ = quiet; }
  bool quiet() const { return quiet_; }

 private:
  ConfigNode root_;
  std::string file_;
  bool quiet_ = false;
};

/// The values of one element of a tree, under the names that the tree's OpenGL:VarNameTable gives them.
class ConfigSection {
 public:
  ConfigSection(const ConfigTree& tree, std::string path);

  /// The element `name` inside this one.
  ConfigSection section(std::string_view name) const { return {tree_, path_ + ':' + std::string(name)}; }
  bool exists() const { return node_ != nullptr; }

  /// Nothing when the value is missing or does not begin with a number of that kind.
  std::optional<std::string> text(std::string_view name) const;
  std::optional<uint32_t> number(std::string_view name) const;
  std::optional<uint32_t> hex(std::string_view name) const;
  std::optional<float> real(std::string_view name) const;

  /// Says on the debug output that the value `name`, which is given, cannot be read as a `kind` and what is taken
  /// instead. Nothing when the value is missing: a missing value is no fault.
  void reportUnreadable(std::string_view name, std::string_view kind, std::string_view taken) const;
  /// Writes one line on the debug output, unless the tree is quiet.
  void say(const std::string& line) const;

 private:
  const ConfigTree& tree_;
  std::string path_;
  const ConfigNode* node_;
  const ConfigNode* newNames_;
};

}  // namespace vek::config
