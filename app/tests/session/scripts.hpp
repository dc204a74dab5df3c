#pragma once

// A folder of the user's files beside the runner's data and working folders, and the script lines the session
// tests share.

#include <filesystem>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "cli_fixture.hpp"

namespace zarnu::testing {

inline std::string pick_open() {
  return cmd("pick_open", {{"options", nlohmann::json::object()}});
}
inline std::string pick_save() {
  return cmd("pick_save", {{"options", nlohmann::json::object()}});
}
inline std::string open_file(const std::filesystem::path& p) {
  return cmd("open_file", {{"path", p.string()}});
}

inline std::string err_of(const nlohmann::json& reply) {
  return reply.contains("err") ? reply["err"].get<std::string>() : "(ok) " + reply.dump();
}

class UserFiles {
 public:
  explicit UserFiles(const CliRunner& cli) : dir_(cli.root() / "files") { std::filesystem::create_directories(dir_); }
  std::filesystem::path operator/(const std::string& name) const { return dir_ / name; }
  // A table of `rows` rows: name, city, amount.
  std::filesystem::path people(const std::string& name, int rows = 30) const {
    std::ofstream out(dir_ / name, std::ios::binary);
    out << "name,city,amount\n";
    for (int i = 0; i < rows; ++i) out << "p" << i << "," << (i % 3 == 0 ? "Oslo" : "Rome") << "," << i << "\n";
    return dir_ / name;
  }
  std::filesystem::path text(const std::string& name, const std::string& body) const {
    std::ofstream(dir_ / name, std::ios::binary) << body;
    return dir_ / name;
  }

 private:
  std::filesystem::path dir_;
};

}  // namespace zarnu::testing
