#include "run/settings.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "platform/atomic_file.hpp"
#include "shared/util.hpp"

namespace zn {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

namespace {

// Whether the value of `key` passes its check: the model type for "input_type", the paths
// of the type for a saved-path key, anything for every other key.
bool passes_check(std::string_view key, const json& value) {
  if (key == ConfigKeys::INPUT_TYPE.value) return check_input_type(value);
  if (const ModelType* type = find_model_type_by_config_key(key)) return check_config_input_paths(value, *type);
  return check_default(value);
}

Settings default_config(const std::string& default_codedata) {
  Settings m = json::object();
  m[std::string(ConfigKeys::VERSION.value)] = CONFIG_VERSION;
  m[std::string(ConfigKeys::CODEDATA.value)] = default_codedata;
  m[std::string(ConfigKeys::INPUT_TYPE.value)] = BimCimModelType::IFC.value;
  for (const ModelType& type : MODEL_TYPES) m[std::string(type.config_key)] = "";
  return m;
}

// Whether no array or object in `text` lies deeper than CONFIG_MAX_DEPTH, the outermost at
// depth 1. One pass over the bytes, brackets inside strings not counted; the parser refuses
// whatever else is wrong. The program's own settings are two levels deep: a deeper file was
// not written by it, and would cost every later run time, memory and stack.
bool nesting_within_bound(std::string_view text) {
  std::size_t depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') ++i;  // the escaped character cannot end the string
      else if (c == '"') in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > CONFIG_MAX_DEPTH) return false;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return true;
}

// The file's value, or nothing when it cannot be read or parsed or is no regular file. Opened
// without waiting: a pipe planted as config.json would otherwise hold every start-up until
// some writer came; a folder or a pipe gives the defaults at once.
std::optional<json> read_json(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  std::string bytes;
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  if (ok) {
    char block[1 << 16];
    for (;;) {
      const ssize_t n = ::read(fd, block, sizeof block);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        ok = n == 0;
        break;
      }
      bytes.append(block, static_cast<std::size_t>(n));
    }
  }
  ::close(fd);
  if (!ok) return std::nullopt;
  return parse_config_text(bytes);
}

}  // namespace

std::optional<Settings> parse_config_text(std::string_view text) {
  if (!nesting_within_bound(text)) return std::nullopt;
  json value = json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

namespace {

// A text as a JSON string. A text the program sets itself (a model path as typed, a file
// name in Shift_JIS bytes) may hold bytes that are no UTF-8; a reader refuses the whole file
// for one of them, so each becomes U+FFFD and the other settings survive.
void append_string(std::string& out, const std::string& s) {
  out += '"';
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char ch = s[i];
    const auto c = static_cast<unsigned char>(ch);
    if (c >= 0x80) {
      std::size_t next = i;
      const char32_t decoded = decode_utf8(s, next);
      if (decoded == 0xFFFD && next - i != 3) out += "\xEF\xBF\xBD";
      else out.append(s, i, next - i);
      i = next - 1;
      continue;
    }
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      default:
        if (c < 0x20) {
          static constexpr char hex[] = "0123456789abcdef";
          out += "\\u00";
          out += hex[c >> 4];
          out += hex[c & 15];
        } else {
          out += ch;
        }
    }
  }
  out += '"';
}

// Writes without recursion: the settings come from a file anyone may have edited, and a
// value nested thousands of levels deep must not exhaust the stack. Each open container keeps
// its place: the member or item to write next.
void append_value(std::string& out, const json& root) {
  struct Frame {
    const json* container;
    json::const_iterator next;
  };
  std::vector<Frame> open;
  auto indent = [&](std::size_t depth) { out.append(2 * depth, ' '); };
  const json* value = &root;
  for (;;) {
    // `value` is written here; a non-empty container is opened instead.
    switch (value->type()) {
      case json::value_t::object:
      case json::value_t::array:
        if (value->empty()) {
          out += value->is_object() ? "{}" : "[]";
        } else {
          out += value->is_object() ? "{\r\n" : "[\r\n";
          open.push_back({value, value->cbegin()});
        }
        break;
      case json::value_t::string: append_string(out, value->get_ref<const std::string&>()); break;
      case json::value_t::number_float: out += format_float(value->get<double>()); break;
      case json::value_t::boolean: out += value->get<bool>() ? "true" : "false"; break;
      case json::value_t::null: out += "null"; break;
      default: out += value->dump(); break;  // integers
    }
    // The next value to write: the next member of the innermost open container, closing
    // every container that has none left.
    for (;;) {
      if (open.empty()) return;
      Frame& f = open.back();
      if (f.next != f.container->cend()) {
        if (f.next != f.container->cbegin()) out += ",\r\n";
        indent(open.size());
        if (f.container->is_object()) {
          append_string(out, f.next.key());
          out += ": ";
        }
        value = &*f.next;
        ++f.next;
        break;
      }
      const bool object = f.container->is_object();
      open.pop_back();
      out += "\r\n";
      indent(open.size());
      out += object ? '}' : ']';
    }
  }
}

}  // namespace

Settings set_default_config(const fs::path& path, const std::string& default_codedata) {
  std::error_code ec;
  if (!fs::exists(path, ec)) return default_config(default_codedata);
  return checked_settings(read_json(path), default_codedata);
}

Settings checked_settings(std::optional<Settings> file, const std::string& default_codedata) {
  const Settings defaults = default_config(default_codedata);
  // Unreadable, invalid or not an object: the defaults, and the next run replaces the file.
  if (!file || !file->is_object()) return defaults;
  const auto version = file->find(ConfigKeys::VERSION.value);
  if (version == file->end() || !version->is_string() || version->get_ref<const std::string&>() != CONFIG_VERSION)
    return defaults;
  Settings settings = std::move(*file);
  for (const EnumText& key : ConfigKeys::members) {
    if (key.value == ConfigKeys::VERSION.value) continue;
    const std::string k(key.value);
    const auto it = settings.find(k);
    if (it == settings.end() || it->is_null() || !passes_check(k, *it)) settings[k] = defaults[k];
  }
  return settings;
}

std::optional<std::string> model_path_key(std::string_view model_type) {
  if (const ModelType* type = find_model_type(model_type)) return std::string(type->config_key);
  return std::nullopt;
}

bool check_input_type(const json& value) {
  return value.is_string() && find_model_type(value.get_ref<const std::string&>()) != nullptr;
}

bool check_default(const json&) { return true; }

bool check_config_input_paths(const json& value, const ModelType& type) {
  if (!value.is_string()) return false;
  const std::vector<std::string> paths = extract_files(value.get_ref<const std::string&>());
  if (type.files == ModelFileCount::ONE && paths.size() > 1) return false;
  const std::string expected = "." + std::string(type.extension);
  for (const std::string& p : paths)
    if (ascii_lower(path_extension(p)) != expected) return false;
  return true;
}

bool bcf_requested(const Settings& settings) {
  if (!settings.is_object()) return false;
  const auto it = settings.find(ConfigKeys::WRITE_BCF.value);
  return it != settings.end() && it->is_boolean() && it->get<bool>();
}

std::size_t saved_codedata_index(const Settings& settings, const std::vector<std::string>& codedata_names) {
  const auto saved = settings.find(ConfigKeys::CODEDATA.value);
  if (saved == settings.end() || !saved->is_string()) return 0;
  const auto it = std::find(codedata_names.begin(), codedata_names.end(), saved->get_ref<const std::string&>());
  return it == codedata_names.end() ? 0 : static_cast<std::size_t>(it - codedata_names.begin());
}

bool civil_types_enabled(const Settings& settings) {
  if (!settings.is_object()) return false;
  const auto it = settings.find(CIVIL_TYPES_KEY);
  return it != settings.end() && it->is_boolean() && it->get<bool>();
}

std::string config_text(const Settings& settings) {
  std::string out;
  append_value(out, settings);
  return out;
}

void write_config(const fs::path& path, const Settings& settings) {
  platform::write_file_atomically(path, config_text(settings));
}

}  // namespace zn
