/*
 * Writes the run's faults as a BCF archive. FaultObjects is filled row by row through add_object
 * and set_project, grouping the objects at fault by model file and code. write_bcf then walks the
 * error register in order. For each file and code it looks up the matching Topic and makes two
 * fresh UUIDs, then streams a markup.bcf and a viewpoint.bcfv entry into a ZipWriter over a
 * temporary file. That file is committed only after the archive is closed. save_bcf wraps this
 * with the output path and a console line.
 */
#include "output/bcf_writer.hpp"

#include <sys/random.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <system_error>

#include <fmt/format.h>

#include "estimation_xml/xml_writer.hpp"
#include "platform/atomic_file.hpp"
#include "shared/error_code.hpp"
#include "shared/messages.hpp"
#include "xlsx/writer/workbook_writer.hpp"

namespace zn::bcf {

namespace fs = std::filesystem;
namespace text = messages::bcf;

// ---- GlobalIds and the objects at fault ---------------------------------------------------

std::optional<IfcGuid> ifc_guid(std::string_view t) {
  // IfcGuid{}.size() is 22, so checking the length first keeps every g[i] below in bounds.
  if (t.size() != IfcGuid{}.size()) return std::nullopt;
  IfcGuid g;
  for (std::size_t i = 0; i < t.size(); ++i) {
    const char c = t[i];
    // Any other byte, non-ASCII included, refuses the whole text rather than being replaced.
    const bool ok = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == '$';
    if (!ok) return std::nullopt;
    g[i] = c;
  }
  return g;
}

FaultObjects::File& FaultObjects::file(std::string_view name) {
  // The bounds check matters while files_ is still empty and last_file_ is 0.
  if (last_file_ < files_.size() && files_[last_file_].name == name) return files_[last_file_];
  for (std::size_t i = 0; i < files_.size(); ++i)
    if (files_[i].name == name) {
      last_file_ = i;
      return files_[i];
    }
  // An unknown name gets a new File with no project and no topics, so file() always returns an
  // entry; the push_back can move earlier Files, so references returned before it must not be
  // kept.
  files_.push_back(File{std::string(name), std::nullopt, {}});
  last_file_ = files_.size() - 1;
  return files_.back();
}

const FaultObjects::File* FaultObjects::find_file(std::string_view name) const {
  for (const File& f : files_)
    if (f.name == name) return &f;
  return nullptr;
}

void FaultObjects::add_object(std::string_view file_name, std::string_view codes, std::string_view global_id) {
  // An empty cell creates no File at all, unlike set_project, which always does.
  if (codes.empty()) return;
  File& f = file(file_name);
  const std::optional<IfcGuid> guid = ifc_guid(global_id);
  // The codes of one cell are few; those already taken for this row are remembered so that a
  // code the cell names twice counts the object once.
  constexpr std::size_t kRemembered = 16;
  std::array<std::string_view, kRemembered> seen;
  std::size_t seen_count = 0;
  std::size_t from = 0;
  // The "<=" lets the piece after the last comma be read. For "E1,,E2" the pieces are "E1", "" and
  // "E2", and the empty one is skipped. For "E1," the trailing empty piece is skipped, and from
  // becomes size+1, which ends the loop.
  while (from <= codes.size()) {
    std::size_t to = codes.find(',', from);
    if (to == std::string_view::npos) to = codes.size();
    const std::string_view code = codes.substr(from, to - from);
    from = to + 1;
    if (code.empty()) continue;
    const auto seen_end = seen.begin() + static_cast<std::ptrdiff_t>(seen_count);
    if (std::find(seen.begin(), seen_end, code) != seen_end) continue;
    // Codes past the sixteenth distinct one are still counted, but are not remembered for later
    // comparisons.
    if (seen_count < kRemembered) seen[seen_count++] = code;
    auto it = std::find_if(f.topics.begin(), f.topics.end(), [&](const auto& t) { return t.first == code; });
    if (it == f.topics.end()) {
      f.topics.emplace_back(std::string(code), Topic{});
      it = f.topics.end() - 1;
    }
    Topic& topic = it->second;
    ++topic.objects;
    // Every row with the code adds to objects, but only rows with a valid GlobalId add a
    // component, so components.size() can be less than objects.
    if (guid) topic.components.push_back(*guid);
  }
}

void FaultObjects::set_project(std::string_view file_name, std::string_view global_id) {
  // A later call replaces the earlier project, and an invalid GlobalId resets it to nothing.
  file(file_name).project = ifc_guid(global_id);
}

const FaultObjects::Topic* FaultObjects::topic(std::string_view file_name, std::string_view code) const {
  const File* f = find_file(file_name);
  if (!f) return nullptr;
  for (const auto& [c, t] : f->topics)
    if (c == code) return &t;
  return nullptr;
}

std::optional<IfcGuid> FaultObjects::project(std::string_view file_name) const {
  const File* f = find_file(file_name);
  // Nothing is returned both for an unknown file and for one without a valid project.
  return f ? f->project : std::nullopt;
}

// ---- dates and UUIDs -----------------------------------------------------------------------

std::string date_time_text(const std::tm& t) {
  // tm_gmtoff is seconds east of UTC. For 32400 the offset is 540 minutes, giving "+09:00"; for
  // -12600 it is -210, giving "-03:30".
  const long offset_minutes = t.tm_gmtoff / 60;
  const long magnitude = std::labs(offset_minutes);
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}{}{:02}:{:02}", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                     t.tm_hour, t.tm_min, t.tm_sec, offset_minutes < 0 ? '-' : '+', magnitude / 60, magnitude % 60);
}

std::string new_uuid() {
  std::array<unsigned char, 16> b;
  std::size_t got = 0;
  // getrandom may return fewer bytes than asked or be interrupted by a signal, so it is called
  // until all 16 bytes are filled and EINTR is retried.
  while (got < b.size()) {
    const ssize_t n = ::getrandom(b.data() + got, b.size() - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw std::system_error(errno, std::generic_category(), "cannot read random bytes for a UUID");
    }
    got += static_cast<std::size_t>(n);
  }
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);  // version 4: random
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);  // the variant of RFC 4122
  static constexpr char hex[] = "0123456789abcdef";
  std::string s;
  s.reserve(36);
  for (std::size_t i = 0; i < b.size(); ++i) {
    // Dashes before bytes 4, 6, 8 and 10 give the 8-4-4-4-12 layout: 32 hex digits plus 4 dashes
    // make 36 characters.
    if (i == 4 || i == 6 || i == 8 || i == 10) s += '-';
    s += hex[b[i] >> 4];
    s += hex[b[i] & 15];
  }
  return s;
}

// ---- the files of the archive --------------------------------------------------------------

namespace {

constexpr std::string_view DECLARATION = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
constexpr std::string_view VERSION_FILE = "bcf.version";
constexpr std::string_view MARKUP_FILE = "markup.bcf";
constexpr std::string_view VIEWPOINT_FILE = "viewpoint.bcfv";
// Viewpoint XML is handed to the archive in chunks of about this size: large enough that the
// deflating thread takes few of them, small enough that a selection of a million objects
// never sits in memory as text.
constexpr std::size_t kChunkBytes = 1 << 18;

// <name>text</name> on a line of its own, `indent` spaces in.
void append_element(std::string& out, std::size_t indent, std::string_view name, std::string_view value) {
  out.append(indent, ' ');
  out.append("<").append(name).append(">");
  // Only the value is escaped; every element name passed here is a fixed literal.
  xml::append_escaped(out, value);
  out.append("</").append(name).append(">\n");
}

std::string version_text() {
  std::string out(DECLARATION);
  out += "<Version VersionId=\"2.1\">\n";
  append_element(out, 2, "DetailedVersion", "2.1");
  out += "</Version>\n";
  return out;
}

// The first line of a catalogue message: what is wrong, without what to do about it.
std::string_view first_line(std::string_view message) { return message.substr(0, message.find('\n')); }

// The message and, as the log shows them, where the fault occurred: the locations recorded
// with the entry, else the catalogue's location for the code.
std::string description(const ERROR_CODE_DATA& data, const ErrorEntry& entry) {
  // The result is the catalogue message, a blank line, then either the entry's own locations one
  // per line or the catalogue's single location after LOCATION_HEAD.
  std::string out = data.message;
  if (!entry.occurrence_location.empty()) {
    out.append("\n\n").append(messages::run_log::LOCATION_HEAD);
    for (const std::string& location : entry.occurrence_location) out.append("\n").append(location);
  } else if (!data.occurrence_location.empty()) {
    out.append("\n\n").append(messages::run_log::LOCATION_HEAD).append(data.occurrence_location);
  }
  return out;
}

struct TopicTexts {
  std::string_view file;  // empty for the faults of the model paths
  std::string_view code;
  // The views and this reference point into write_bcf's locals, which outlive the one markup_text
  // call that reads them.
  const ErrorEntry& entry;
  std::optional<IfcGuid> project;
  std::size_t objects = 0;
  std::string_view topic_guid, viewpoint_guid, date;
};

// markup.bcf, its elements in the order the markup schema gives them.
std::string markup_text(const TopicTexts& t) {
  const ERROR_CODE_DATA& data = error_code_data(std::string(t.code));  // throws for a code not catalogued
  std::string out(DECLARATION);
  out += "<Markup>\n";
  // Only topics tied to a model file get a Header naming that file.
  if (!t.file.empty()) {
    out += "  <Header>\n";
    out += "    <File";
    // The project GlobalId is written unescaped since ifc_guid admits no character XML must
    // escape.
    if (t.project) out.append(" IfcProject=\"").append(t.project->data(), t.project->size()).append("\"");
    out += ">\n";
    append_element(out, 6, "Filename", t.file);
    append_element(out, 6, "Date", t.date);
    out += "    </File>\n";
    out += "  </Header>\n";
  }
  out.append("  <Topic Guid=\"").append(t.topic_guid).append("\" TopicType=\"").append(text::TOPIC_TYPE);
  out.append("\" TopicStatus=\"").append(text::TOPIC_STATUS).append("\">\n");
  // The title is built from the code, the message's first line and the object count, with OBJECT
  // when there is exactly one and OBJECTS otherwise, including zero.
  append_element(out, 4, "Title",
                 fmt::format(text::TITLE, t.code, first_line(data.message), t.objects,
                             t.objects == 1 ? text::OBJECT : text::OBJECTS));
  append_element(out, 4, "Labels", t.code);
  if (!t.file.empty()) append_element(out, 4, "Labels", t.file);
  append_element(out, 4, "CreationDate", t.date);
  append_element(out, 4, "CreationAuthor", text::AUTHOR);
  append_element(out, 4, "Description", description(data, t.entry));
  out += "  </Topic>\n";
  // This Guid is the same viewpoint_guid that write_viewpoint puts on VisualizationInfo, which
  // ties the markup to its viewpoint.
  out.append("  <Viewpoints Guid=\"").append(t.viewpoint_guid).append("\">\n");
  append_element(out, 4, "Viewpoint", VIEWPOINT_FILE);
  out += "  </Viewpoints>\n";
  out += "</Markup>\n";
  return out;
}

// viewpoint.bcfv, written into the open entry chunk by chunk: the components selected, every
// object visible, no camera.
void write_viewpoint(workbook_writer::ZipWriter& zip, std::string_view guid, const std::vector<IfcGuid>& components,
                     std::string& buffer) {
  // The buffer is shared across topics; assign drops the previous viewpoint's leftovers and keeps
  // the capacity reserved in write_bcf.
  buffer.assign(DECLARATION);
  buffer.append("<VisualizationInfo Guid=\"").append(guid).append("\">\n");
  buffer += "  <Components>\n";
  if (!components.empty()) {
    buffer += "    <Selection>\n";
    for (const IfcGuid& g : components) {
      // GlobalIds hold no character that needs escaping (see ifc_guid).
      buffer.append("      <Component IfcGuid=\"").append(g.data(), g.size()).append("\"/>\n");
      // Flushing once the buffer passes kChunkBytes keeps it under about kChunkBytes plus one
      // component line.
      if (buffer.size() >= kChunkBytes) {
        zip.write(buffer);
        buffer.clear();
      }
    }
    buffer += "    </Selection>\n";
  }
  buffer += "    <Visibility DefaultVisibility=\"true\"/>\n";
  buffer += "  </Components>\n";
  buffer += "</VisualizationInfo>\n";
  // This final write carries the closing elements plus anything not yet flushed, so every
  // viewpoint ends with at least one write.
  zip.write(buffer);
}

}  // namespace

void write_bcf(const fs::path& path, const DICT_ERROR& errors, const FaultObjects& objects, const std::tm& run_time) {
  platform::TemporaryFile file(path);  // removed on any failure
  {
    // The zip writer lives in its own block, so it is finished and destroyed before the file is
    // committed.
    workbook_writer::ZipWriter zip(file.fd(), path);
    zip.begin_entry(std::string(VERSION_FILE));
    zip.write(version_text());
    const std::string date = date_time_text(run_time);
    // This empty list stands in for codes with no recorded objects, giving a viewpoint that
    // selects nothing.
    const std::vector<IfcGuid> none;
    std::string buffer;
    buffer.reserve(kChunkBytes + 256);
    // Topics follow the register's own iteration order, file by file, then code by code.
    for (const auto& [file, codes] : errors) {
      const std::optional<IfcGuid> project = objects.project(file);
      for (const auto& [code, entry] : codes) {
        // The lookup is null for a code recorded without objects; such a topic gets a count of 0
        // and an empty selection.
        const FaultObjects::Topic* found = objects.topic(file, code);
        // Fresh UUIDs per topic keep folder names distinct even when two files share a code.
        const std::string topic_guid = new_uuid();
        const std::string viewpoint_guid = new_uuid();
        zip.begin_entry(topic_guid + "/" + std::string(MARKUP_FILE));
        zip.write(markup_text({.file = file,
                               .code = code,
                               .entry = entry,
                               .project = project,
                               .objects = found ? found->objects : 0,
                               .topic_guid = topic_guid,
                               .viewpoint_guid = viewpoint_guid,
                               .date = date}));
        zip.begin_entry(topic_guid + "/" + std::string(VIEWPOINT_FILE));
        // The viewpoint entry is written while that entry is open, with components taken by
        // reference from the Topic and not copied.
        write_viewpoint(zip, viewpoint_guid, found ? found->components : none, buffer);
      }
    }
    // The archive is closed first, so the file is renamed into place only once it is complete.
    zip.close();
  }
  file.commit();
}

void save_bcf(const fs::path& output_folder, const DICT_ERROR& errors, const FaultObjects& objects,
              const std::tm& run_time, std::ostream& console) {
  // Any exception from write_bcf propagates before the console line, so the line is printed only
  // after a successful write.
  write_bcf(output_folder / messages::output_file::BCF, errors, objects, run_time);
  console << messages::console::BCF_SAVED << output_folder.string() << '/' << messages::output_file::BCF
          << messages::console::SPACED_END;
  console.flush();
}

}  // namespace zn::bcf
