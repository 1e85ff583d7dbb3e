#include "session/NetworkUrl.h"

#include <gtest/gtest.h>

#include "support/CaseName.h"

namespace orven::session {
namespace {

struct UrlCase {
  std::string url;
  // The URL as the tool names it again, or the start of why it is refused.
  std::string expected;
  bool accepted;
};

class NetworkUrlTest : public ::testing::TestWithParam<UrlCase> {};

TEST_P(NetworkUrlTest, ParsesOrSaysWhy) {
  const UrlCase& c = GetParam();
  EXPECT_TRUE(isNetworkPort(c.url));
  const std::variant<NetworkUrl, std::string> parsed = parseNetworkUrl(c.url);
  if (c.accepted) {
    ASSERT_TRUE(std::holds_alternative<NetworkUrl>(parsed)) << std::get<std::string>(parsed);
    EXPECT_EQ(networkUrlText(std::get<NetworkUrl>(parsed)), c.expected);
  } else {
    ASSERT_TRUE(std::holds_alternative<std::string>(parsed));
    EXPECT_EQ(std::get<std::string>(parsed).rfind(c.expected, 0), 0u)
        << std::get<std::string>(parsed);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NetworkUrlTest,
    ::testing::Values(UrlCase{"socket://shed-pi:4001", "socket://shed-pi:4001", true},
                      UrlCase{"RFC2217://10.0.0.7:2217", "rfc2217://10.0.0.7:2217", true},
                      UrlCase{"rfc2217://[::1]:4001", "rfc2217://[::1]:4001", true},
                      UrlCase{"socket://[fe80::1:2]:65535", "socket://[fe80::1:2]:65535", true},
                      UrlCase{"socket://box.local:1", "socket://box.local:1", true},
                      UrlCase{"socket://me@shed-pi:4001", "user info", false},
                      UrlCase{"socket://me:secret@shed-pi:4001", "user info", false},
                      UrlCase{"rfc2217://shed-pi:4001/dev/ttyUSB0", "a path", false},
                      UrlCase{"rfc2217://shed-pi:4001?baud=9600", "a path", false},
                      UrlCase{"socket://shed-pi", "no port", false},
                      UrlCase{"socket://:4001", "no host", false},
                      UrlCase{"socket://shed-pi:0", "the port must be", false},
                      UrlCase{"socket://shed-pi:65536", "the port must be", false},
                      UrlCase{"socket://shed-pi:40x1", "the port must be", false},
                      UrlCase{"socket://::1:4001", "an IPv6 address is written in brackets", false},
                      UrlCase{"socket://[::1:4001", "the IPv6 address has no closing", false},
                      UrlCase{"socket://[shed]:4001", "there is no IPv6 address", false},
                      UrlCase{"socket://[::1]4001", "no port", false},
                      UrlCase{"socket://shed pi:4001", "the host is not", false},
                      UrlCase{"tcp://shed-pi:4001", "not a kind of port", false}),
    [](const auto& info) { return test::caseName(info.param.url); });

TEST(NetworkPortTest, OnlyASchemeMakesANetworkPort) {
  EXPECT_FALSE(isNetworkPort("/dev/ttyUSB0"));
  EXPECT_FALSE(isNetworkPort("COM3"));
  EXPECT_FALSE(isNetworkPort("://x"));
  EXPECT_FALSE(isNetworkPort("/tmp/a://b"));
}

}  // namespace
}  // namespace orven::session
