#include "config/read/config_tree.h"

#include <algorithm>

#include "config/read/numbers.h"
#include "platform/files.h"
#include "platform/process.h"

namespace vek::config {
namespace {

constexpr size_t kNotFound = std::string_view::npos;

/// Far beyond any real file; it bounds the recursion and the number of passes over the text.
constexpr int kMaxDepth = 32;

struct Element {
  std::string_view name;
  std::string_view content;
};

/// Where the end tag begins that matches a start tag just before `text`. Only inner start tags without attributes
/// count.
size_t FindEndTag(std::string_view text, const std::string& open, const std::string& close) {
  size_t end = text.find(close);
  for (size_t from = 0; end != kNotFound;) {
    const size_t inner = text.substr(0, end).find(open, from);
    if (inner == kNotFound) break;
    from = inner + open.size();
    end = text.find(close, end + close.size());
  }
  return end;
}

/// Takes the next element off the front of `text`.
std::optional<Element> TakeElement(std::string_view& text) {
  for (;;) {
    const size_t start = text.find('<');
    const size_t end = text.find('>', start);
    if (end == kNotFound) return std::nullopt;
    std::string_view tag = text.substr(start + 1, end - start - 1);
    text.remove_prefix(end + 1);
    if (tag.starts_with("?xml") || tag.starts_with("!--")) continue;

    const bool closesItself = tag.ends_with('/');
    if (closesItself) tag.remove_suffix(1);
    const std::string_view name = tag.substr(0, tag.find(' '));
    if (closesItself) return Element{name, {}};

    const std::string close = "</" + std::string(name) + '>';
    const size_t endTag = FindEndTag(text, '<' + std::string(name) + '>', close);
    if (endTag == kNotFound) return std::nullopt;
    const Element element{name, text.substr(0, endTag)};
    text.remove_prefix(endTag + close.size());
    return element;
  }
}

void ParseElements(std::string_view text, ConfigNode& parent, int depth) {
  while (const auto element = TakeElement(text)) {
    if (element->name.empty()) continue;
    if (element->content.find('<') == kNotFound) {
      parent.values[std::string(element->name)] = element->content;
    } else if (depth < kMaxDepth) {
      ConfigNode child{.name = std::string(element->name)};
      ParseElements(element->content, child, depth + 1);
      parent.children.push_back(std::move(child));
    }
  }
}

const std::string* FindValue(const ConfigNode* node, std::string_view name) {
  if (!node) return nullptr;
  const auto found = node->values.find(name);
  return found == node->values.end() ? nullptr : &found->second;
}

}  // namespace

// The root stands for the file itself, so the file's outermost element is its child.
ConfigTree::ConfigTree(std::string_view text) { ParseElements(text, root_, 0); }

std::optional<ConfigTree> ConfigTree::Load(std::string_view file) {
  const auto text = platform::ReadFile(file, platform::kLargestSettingsFile);
  if (!text) return std::nullopt;
  ConfigTree tree(*text);
  tree.file_ = file;
  const bool blank = text->find_first_not_of(" \t\r\n") == std::string::npos;
  if (!blank && tree.root_.children.empty() && tree.root_.values.empty())
    platform::OutputDebugString(std::string(file) +
                                " holds no element that can be read; none of its settings is used\n");
  return tree;
}

const ConfigNode* ConfigTree::findNode(std::string_view path) const {
  const ConfigNode* node = &root_;
  for (size_t start = 0; start <= path.size();) {
    const size_t end = std::min(path.find(':', start), path.size());
    const auto child = std::find_if(node->children.begin(), node->children.end(),
                                    [&](const ConfigNode& c) { return c.name == path.substr(start, end - start); });
    if (child == node->children.end()) return nullptr;
    node = &*child;
    start = end + 1;
  }
  return node;
}

ConfigSection::ConfigSection(const ConfigTree& tree, std::string path)
    : tree_(tree),
      path_(std::move(path)),
      node_(tree.findNode(path_)),
      newNames_(tree.findNode("OpenGL:VarNameTable")) {}

std::optional<std::string> ConfigSection::text(std::string_view name) const {
  if (const std::string* newName = FindValue(newNames_, name)) name = *newName;
  const std::string* value = FindValue(node_, name);
  return value ? std::optional(*value) : std::nullopt;
}

std::optional<uint32_t> ConfigSection::number(std::string_view name) const {
  return LeadingDecimal(text(name).value_or(""));
}

std::optional<uint32_t> ConfigSection::hex(std::string_view name) const { return LeadingHex(text(name).value_or("")); }

std::optional<float> ConfigSection::real(std::string_view name) const { return LeadingFloat(text(name).value_or("")); }

void ConfigSection::reportUnreadable(std::string_view name, std::string_view kind, std::string_view taken) const {
  const auto value = text(name);
  if (!value) return;
  const std::string file = tree_.file().empty() ? "settings" : tree_.file();
  say(file + ": " + path_ + ':' + std::string(name) + " is " + QuotedValue(*value) + ", not " + std::string(kind) +
      "; " + std::string(taken) + '\n');
}

void ConfigSection::say(const std::string& line) const {
  if (!tree_.quiet()) platform::OutputDebugString(line);
}

}  // namespace vek::config
