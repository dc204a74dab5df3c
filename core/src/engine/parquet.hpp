#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "files/env.hpp"

namespace zarnu::engine {

// The name under which the row-store key is registered on every protected database.
inline constexpr std::string_view PARQUET_KEY_NAME = "xihaq_ounmh";

// Whether the file ends with the encrypted-footer magic "PARE". Any failure gives false.
bool sealed_parquet(const std::filesystem::path& path);

// The COPY option that seals a Parquet file the program writes, or the empty text.
std::string private_parquet_option(const Env& env, const std::filesystem::path& path);

// The reader option that opens a sealed working file, or the empty text.
std::string parquet_read_option(const Env& env, const std::filesystem::path& path);

// The reader expression "read_parquet('...')" of a file, through a glob-free alias when
// the path holds a glob character; the alias's name begins with `stem` when one is given.
std::expected<std::string, std::string> parquet_ref(const Env& env, const std::filesystem::path& path,
                                                    std::string_view stem = {});

}  // namespace zarnu::engine
