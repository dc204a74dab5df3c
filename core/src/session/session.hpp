#pragma once

// A tab's step tree as a portable record and back: the record names the source file and holds every step, so a
// later run loads the file again and puts the steps back on top. The checks here run before a record is
// trusted; nothing saved is ever executed.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "json/decode.hpp"
#include "json/writer.hpp"
#include "session/members.hpp"
#include "state/op.hpp"
#include "state/timeline.hpp"

namespace zarnu::session {

inline constexpr std::string_view FORMAT = "zarnu-session";
inline constexpr std::uint32_t RECORD_VERSION = 1;
inline constexpr std::uint32_t FILE_VERSION = 2;

// The file a history was built on.
struct Source {
  std::string path;         // as text, bytes that are not UTF-8 replaced
  std::uint64_t bytes = 0;  // size when saved; 0 when it could not be read
  std::uint64_t rows = 0;   // rows loaded when saved; for information only
  bool operator==(const Source&) const = default;
  static constexpr auto members =
      std::make_tuple(member("path", &Source::path), member("bytes", &Source::bytes), member("rows", &Source::rows));
};

// One step of the tree; its id is its position.
struct SavedNode {
  std::uint32_t id = 0;
  std::optional<std::uint32_t> parent;
  std::optional<state::Op> op;  // none for the opened file and for a removed step
  std::optional<std::string> name;
  bool operator==(const SavedNode&) const = default;
  static constexpr auto members = std::make_tuple(
      member("id", &SavedNode::id), member("parent", &SavedNode::parent, Presence::nullable),
      member("op", &SavedNode::op, Presence::nullable), member("name", &SavedNode::name, Presence::left_out));
};

using Widths = std::vector<std::pair<std::string, std::uint32_t>>;

// One tab's saved history.
struct Session {
  std::string format = std::string(FORMAT);
  std::uint32_t version = RECORD_VERSION;
  Source source;
  std::vector<SavedNode> nodes;
  std::uint32_t current = 0;
  Widths widths;
  bool operator==(const Session&) const = default;
  static constexpr auto members = std::make_tuple(
      member("format", &Session::format), member("version", &Session::version), member("source", &Session::source),
      member("nodes", &Session::nodes), member("current", &Session::current), member("widths", &Session::widths));
};

// The saved-session file: one record per saved tab.
struct SessionFile {
  std::string format = std::string(FORMAT);
  std::uint32_t version = FILE_VERSION;
  std::vector<Session> tabs;
  std::uint64_t active = 0;
  bool operator==(const SessionFile&) const = default;
  static constexpr auto members =
      std::make_tuple(member("format", &SessionFile::format), member("version", &SessionFile::version),
                      member("tabs", &SessionFile::tabs), member("active", &SessionFile::active));

  // Active is kept only when it names one of the tabs, else 0.
  static SessionFile make(std::vector<Session> tabs, std::uint64_t active);
};

// A saved tab's source when it is reopened, as the caller found it.
struct SourceCheck {
  struct Unchanged {};
  struct Missing {};
  struct Changed {
    std::uint64_t saved = 0, now = 0;
  };
  std::variant<Unchanged, Missing, Changed> state;
};

// The record of a tab's tree: every step, removed ones included, and its current step.
Session capture(const state::Timeline& timeline, Source source, Widths widths);
// The first reason the record may not be trusted, or none.
std::optional<std::string> validate(const Session& session);
// The tree again, after validate; labels and kinds worked out anew, every step recorded at 0.
std::expected<state::Timeline, std::string> restore(const Session& session);
// "this session was saved by a newer version of Zarnu (format {saved}, this build reads {reads})".
std::string newer(std::uint64_t saved, std::uint32_t reads);
// What to tell the user about a reopened tab's source.
std::optional<std::string> warning(const SourceCheck& check, const std::string& path);

// Record readers and writers, for the JSON layer.
void write(json::Writer& w, const Source& v);
void write(json::Writer& w, const SavedNode& v);
void write(json::Writer& w, const Session& v);
void write(json::Writer& w, const SessionFile& v);
json::Status decode(const json::Node& n, Source& out);
json::Status decode(const json::Node& n, SavedNode& out);
json::Status decode(const json::Node& n, Session& out);
json::Status decode(const json::Node& n, SessionFile& out);

}  // namespace zarnu::session
