#include "commands/open_tabs.hpp"
#include "commands/tabs.hpp"
#include "engine/same_file.hpp"

namespace zarnu::commands {

Done not_an_open_source(const std::filesystem::path& path, const OpenTabs& workspace) {
  for (const auto& tab : workspace.tabs) {
    // A sheet tab reads a staged copy, yet writing over its workbook would still replace the user's original.
    bool reads = tab.source && engine::same_file(path, *tab.source);
    reads = reads || (tab.workbook_origin && engine::same_file(path, tab.workbook_origin->first));
    if (reads)
      return std::unexpected(file_name(path).value_or("") +
                             " is open in Zarnu. Exporting over it would replace the original with this view, masking "
                             "and all. Save it under another name.");
  }
  return {};
}

}  // namespace zarnu::commands
