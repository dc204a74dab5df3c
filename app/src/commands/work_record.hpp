#pragma once

// The record of work: a plain text of what was done to a tab's data, which file, when, on which computer and by
// whom. Its small parts (the time zone, time texts, the computer and the person, the offline check) are shared
// with the certificates.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "commands/state.hpp"
#include "compliance/airgap.hpp"
#include "engine/connection.hpp"

namespace zarnu::commands {

// The database's time-zone name; "UTC" when it cannot be read.
std::string zone(engine::Connection& con);

// Each Unix time as (local text, UTC text), "%d %b %Y at %H:%M", in the given order; 0 gives empty texts, and
// so does every time when the query fails. No query for no times.
std::vector<std::pair<std::string, std::string>> when(engine::Connection& con, const std::vector<std::uint64_t>& times,
                                                     const std::string& zone_name);

// The computer's name, or "not known".
std::string this_computer();
// USER, else USERNAME (each only when set and valid UTF-8; a set empty value counts), else "not known".
std::string this_person();

// The offline check of this process, taken now. Runs the system's lsof for up to five seconds: call it with the
// tabs mutex released.
compliance::AirgapVerification airgap_verification();

// The file a record or report names: a workbook sheet's workbook (the tab reads a private staged copy of the
// sheet, whose name never goes out), else the tab's source.
std::optional<std::filesystem::path> named_source(const Tab& tab);
// The name it goes by: the tab's own name for a workbook's sheet (it names the sheet), else the source's file
// name, else the tab's own name, else empty.
std::string named_file(const Tab& tab);

// What a record of work says.
struct WorkRecord {
  std::string title;                       // the file's name, else the tab's own name
  std::pair<std::string, std::string> written;  // local and UTC time of writing
  std::string zone;
  std::string source;  // the source's path as text
  std::uint64_t size = 0;
  std::uint64_t rows = 0;
  std::string computer, person, version;
  struct Step {
    std::string label;
    std::optional<std::string> name;
    std::pair<std::string, std::string> at;  // empty local text: not recorded
  };
  std::vector<Step> steps;  // the origin first
  std::map<std::string, std::string> masks;  // column to mode word
};

// The record's text: UTF-8, every line ended by a line feed.
std::string record_of_work(const WorkRecord& record);

}  // namespace zarnu::commands
