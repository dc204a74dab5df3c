// Who and where: the computer's name, the signed-in person and the offline check.
#include <limits.h>
#include <unistd.h>

#include <cstdlib>

#include "commands/work_record.hpp"
#include "text/space.hpp"
#include "text/utf8.hpp"

namespace zarnu::commands {

std::string this_computer() {
  // The name the hostname command prints, without starting a child for it.
  char name[HOST_NAME_MAX + 1] = {};
  if (::gethostname(name, sizeof name - 1) != 0) return "not known";
  const std::string text(text::trim_space(text::lossy_utf8(name)));
  return text.empty() ? "not known" : text;
}

std::string this_person() {
  for (const char* variable : {"USER", "USERNAME"})
    if (const char* value = std::getenv(variable); value && text::valid_utf8(value)) return value;
  return "not known";
}

compliance::AirgapVerification airgap_verification() {
  return compliance::describe_airgap(compliance::open_network_sockets(), static_cast<std::uint64_t>(::getpid()));
}

}  // namespace zarnu::commands
