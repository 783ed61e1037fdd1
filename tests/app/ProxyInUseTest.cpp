#include "app/ProxyInUse.h"
#include "support/EnvOverride.h"
#include "support/QStringPrinter.h"

#include <gtest/gtest.h>

namespace solvane {
namespace {

// The proxy an error names is the one libcurl goes through: none for a host
// that no_proxy exempts.
TEST(ProxyFor, NamesTheProxyOfTheSchemeUnlessNoProxyExemptsTheHost) {
  test::EnvOverride http("http_proxy", "http://proxy:3128");
  test::EnvOverride https("https_proxy", "http://secure-proxy:3128");
  test::EnvOverride upper("NO_PROXY", "");
  struct Case {
    const char* noProxy;
    const char* url;
    const char* proxy;
  } cases[] = {
      {"", "http://download.example.com/maintenance.xml", "http://proxy:3128"},
      {"", "https://download.example.com/maintenance.xml", "http://secure-proxy:3128"},
      {"localhost,127.0.0.1", "http://127.0.0.1:8080/x", ""},
      {"example.com", "http://download.example.com/x", ""},
      {" .example.com ", "http://download.example.com/x", ""},
      {"example.com", "http://example.com/x", ""},
      {"example.com", "http://badexample.com/x", "http://proxy:3128"},
      {"*", "http://anything/x", ""},
      {"other.org", "http://download.example.com/x", "http://proxy:3128"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.noProxy) + " " + c.url);
    test::EnvOverride noProxy("no_proxy", c.noProxy);
    EXPECT_EQ(ProxyFor(QString::fromLatin1(c.url)), QString::fromLatin1(c.proxy));
  }
}

TEST(ProxyFor, NoProxySetMeansNoneIsNamed) {
  test::EnvOverride http("http_proxy", "");
  test::EnvOverride all("all_proxy", "");
  test::EnvOverride allUpper("ALL_PROXY", "");
  EXPECT_EQ(ProxyFor(QStringLiteral("http://download.example.com/x")), QString());
}

} // namespace
} // namespace solvane
