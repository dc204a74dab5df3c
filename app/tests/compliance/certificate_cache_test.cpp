// The source behind a certificate is hashed once per identity: later certificates and the receipts of exports
// take the digest from the tab's cache, while an exported file is hashed again at every request.
#include <gtest/gtest.h>

#include <fstream>

#include "commands/bodies.hpp"
#include "commands/certificates.hpp"
#include "commands/view_support.hpp"
#include "compliance/digest.hpp"
#include "support/temp_dir.hpp"

namespace zarnu::commands {
namespace {

TEST(CertificateCache, TheSourceIsHashedOnceAndTheExportAtEveryRequest) {
  support::TempDir dir;
  const auto source = dir / "source.csv";
  std::ofstream(source, std::ios::binary) << "a,b,c\n1,2,3\n";
  AppState st(support::test_env());
  st.tabs.tabs.clear();
  st.tabs.tabs.push_back(test::loaded_tab(1, 30));
  Tab& tab = st.tabs.tabs[0];
  tab.source = source;
  tab.opened_identity = tab.source_identity = engine::source_identity(source);

  const std::uint64_t before = source_hashes();
  auto view = get_compliance_certificate(std::nullopt, st);
  ASSERT_TRUE(view) << view.error().text;
  EXPECT_EQ(view->source_sha256, *compliance::file_sha256(source));
  EXPECT_EQ(view->exported_rows, 30u);
  EXPECT_EQ(source_hashes(), before + 1);
  ASSERT_TRUE(get_compliance_certificate(std::nullopt, st));
  EXPECT_EQ(source_hashes(), before + 1) << "the second certificate hashes again";

  const auto out = dir / "out.csv";
  ASSERT_TRUE(export_view(out.string(), true, st));
  ASSERT_TRUE(test::eventually([&] {
    std::lock_guard job(st.tabs.tabs[0].export_job->mutex);
    return std::holds_alternative<ExportJob::Done>(st.tabs.tabs[0].export_job->value.state);
  }));
  for (int request = 0; request < 2; ++request) {
    auto receipt = get_compliance_certificate(out.string(), st);
    ASSERT_TRUE(receipt) << receipt.error().text;
    EXPECT_EQ(receipt->source_sha256, view->source_sha256);
    EXPECT_EQ(receipt->exported_sha256, *compliance::file_sha256(out));
  }
  EXPECT_EQ(source_hashes(), before + 1);
  {
    std::lock_guard held(st.tabs.tabs[0].receipts->mutex);
    EXPECT_EQ(st.tabs.tabs[0].receipts->value.at(out.string()).source_sha256, view->source_sha256)
        << "the verified receipt is stored back";
  }

  // The exported file is read at every request, so a change to it is seen at once.
  std::ofstream(out, std::ios::binary | std::ios::app) << "9,9,9\n";
  auto changed = get_compliance_certificate(out.string(), st);
  ASSERT_FALSE(changed);
  EXPECT_EQ(changed.error().text, "The exported file changed after it was saved. Export again to create a new receipt.");
}

}  // namespace
}  // namespace zarnu::commands
