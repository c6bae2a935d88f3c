#include "URI.h"

#include <boost/lexical_cast.hpp>
#include <gtest/gtest.h>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

typedef std::map<std::string, std::string> Query;

struct ParseCase {
    std::string name;
    std::string text;
    std::string protocol;
    std::string login;
    std::string domain;
    int port;
    std::string path;
    Query query;
    std::string fragment;
};

class Parsing : public ::testing::TestWithParam<ParseCase> {};

TEST_P(Parsing, SplitsTheUrl) {
    const ParseCase& c = GetParam();
    const FB::URI uri = FB::URI::fromString(c.text);
    EXPECT_EQ(uri.protocol, c.protocol);
    EXPECT_EQ(uri.login, c.login);
    EXPECT_EQ(uri.domain, c.domain);
    EXPECT_EQ(uri.port, c.port);
    EXPECT_EQ(uri.path, c.path);
    EXPECT_EQ(uri.query_data, c.query);
    EXPECT_EQ(uri.fragment, c.fragment);
}

INSTANTIATE_TEST_SUITE_P(
    URI, Parsing,
    ::testing::Values(
        ParseCase{"case_and_escapes", "HTTP://Example.COM/a%20b?x=1%202&y#Frag%20x", "http", "",
                  "example.com", 0, "/a b", Query{{"x", "1 2"}, {"y", ""}}, "Frag%20x"},
        ParseCase{"login_keeps_its_case",
                  "http://User@Host.test/p",
                  "http",
                  "User",
                  "host.test",
                  0,
                  "/p",
                  {},
                  ""},
        ParseCase{"port",
                  "http://example.com:8080/index.html",
                  "http",
                  "",
                  "example.com",
                  8080,
                  "/index.html",
                  {},
                  ""},
        ParseCase{"port_after_a_short_login",
                  "http://a@example.com:8080/",
                  "http",
                  "a",
                  "example.com",
                  8080,
                  "/",
                  {},
                  ""},
        ParseCase{"login_with_a_colon",
                  "http://usr:pwd@host:443/",
                  "http",
                  "usr:pwd",
                  "host",
                  443,
                  "/",
                  {},
                  ""},
        ParseCase{"no_path", "http://example.com", "http", "", "example.com", 0, "/", {}, ""},
        ParseCase{"query_right_after_the_host", "http://example.com?q=1", "http", "", "example.com",
                  0, "/", Query{{"q", "1"}}, ""},
        ParseCase{"fragment_right_after_the_host",
                  "http://example.com:81#top",
                  "http",
                  "",
                  "example.com",
                  81,
                  "/",
                  {},
                  "top"},
        ParseCase{"backslash_ends_the_host", "http://h\\x", "http", "", "h", 0, "\\x", {}, ""},
        ParseCase{"file_path",
                  "file:///usr/share/a%20b.txt",
                  "file",
                  "",
                  "",
                  0,
                  "/usr/share/a b.txt",
                  {},
                  ""},
        ParseCase{"file_with_a_name", "file://host/dir/f", "file", "", "", 0, "host/dir/f", {}, ""},
        ParseCase{"no_scheme", "example.com/path", "", "", "example.com", 0, "/path", {}, ""},
        ParseCase{"scheme_with_plus", "svn+ssh://h/r", "svn+ssh", "", "h", 0, "/r", {}, ""},
        ParseCase{"scheme_with_dash_and_dot",
                  "Chrome-Ext.v2://id/x",
                  "chrome-ext.v2",
                  "",
                  "id",
                  0,
                  "/x",
                  {},
                  ""},
        ParseCase{"escaped_slash_stays_escaped",
                  "http://h/a%2Fb/c%2f",
                  "http",
                  "",
                  "h",
                  0,
                  "/a%2Fb/c%2f",
                  {},
                  ""},
        ParseCase{"escaped_nul_and_percent_stay_escaped",
                  "http://h/x%00y/100%25",
                  "http",
                  "",
                  "h",
                  0,
                  "/x%00y/100%25",
                  {},
                  ""},
        ParseCase{"malformed_escapes_pass", "http://h/%zz%4", "http", "", "h", 0, "/%zz%4", {}, ""},
        ParseCase{
            "ipv6_literal_with_port", "http://[::1]:8080/", "http", "", "[::1]", 8080, "/", {}, ""},
        ParseCase{"ipv6_literal", "http://[FE80::1]/", "http", "", "[fe80::1]", 0, "/", {}, ""},
        ParseCase{"port_zero_is_none", "http://h:0/", "http", "", "h", 0, "/", {}, ""},
        ParseCase{"highest_port", "http://h:+65535/", "http", "", "h", 65535, "/", {}, ""},
        ParseCase{"empty_query", "http://h/?", "http", "", "h", 0, "/", {}, ""}),
    [](const ::testing::TestParamInfo<ParseCase>& info) { return info.param.name; });

TEST(URI, RefusesBadSchemesAndPorts) {
    for (const char* text : {"ht tp://h/", "ht_tp://h/", "h%74tp://h/"}) {
        try {
            FB::URI uri(text);
            ADD_FAILURE() << text;
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "URI: invalid characters in protocol part") << text;
        }
    }
    for (const char* text :
         {"http://h:/", "http://h:8a/", "http://h:65536/", "http://h:65616/", "http://h:-1/",
          "http://h:99999999999/", "http://u@h:x/", "http://[::1]:/"}) {
        EXPECT_THROW(FB::URI uri(text), boost::bad_lexical_cast) << text;
    }
}

TEST(URI, QueryPiecesWithoutANameAreSkipped) {
    FB::URI uri("http://h/");
    uri.parse_query_data("a&&b=1&=2&c=d=e&");
    EXPECT_EQ(uri.query_data, (Query{{"a", ""}, {"b", "1"}, {"", "2"}, {"c", "d"}}));
    uri.parse_query_data("b=3&k%3D=%26v");
    EXPECT_EQ(uri.query_data.at("b"), "3");
    EXPECT_EQ(uri.query_data.at("k="), "&v");
}

TEST(URI, DecodesOnlyWellFormedEscapes) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"%41", "A"},
        {"%4", "%4"},
        {"100%", "100%"},
        {"%zz", "%zz"},
        {"a+b", "a+b"},
        {"%c3%A9", "\xc3\xa9"},
        {"%2F%00", std::string("/\0", 2)},
        {"%%41", "%A"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FB::URI::url_decode(c.first), c.second) << c.first;
    }
}

TEST(URI, EncodesEverythingButLettersDigitsAndTwelveMarks) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"aZ09+$-_.!*'(),/", "aZ09+$-_.!*'(),/"},
        {" ", "%20"},
        {"~", "%7e"},
        {":?#&=@%", "%3a%3f%23%26%3d%40%25"},
        {"\xc3\xa9", "%c3%a9"},
        {std::string("\0\x7f", 2), "%00%7f"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FB::URI::url_encode(c.first), c.second) << c.first;
    }
}

TEST(URI, FormatsWithOrWithoutTheDomainPart) {
    FB::URI uri("http://h/");
    uri.path = "/a b";
    uri.query_data = {{"k", "v w"}, {"e", ""}};
    uri.fragment = "f g";
    EXPECT_EQ(uri.toString(false), "/a%20b?e=&k=v%20w#f g");

    const FB::URI bare("example.com/x");
    EXPECT_EQ(bare.toString(true), "://example.com/x");
}

TEST(URI, LowerCaseUrlsNeedingNoEncodingSurviveARoundTrip) {
    for (const char* text :
         {"http://example.com:8080/index.html", "https://user@h.test:81/p?a=1&b=2#x",
          "http://h/a%2Fb/c", "http://h/x%00y", "http://h/100%25", "ftp://h/%7e?q=%26",
          "http://[::1]:8080/", "file:///tmp/a%20b"}) {
        EXPECT_EQ(FB::URI(text).toString(true), text);
    }
    const FB::URI parsed("http://h/a%252Fb");
    EXPECT_EQ(parsed.toString(true), "http://h/a%252Fb");
    EXPECT_EQ(FB::URI(parsed.toString(true)), parsed);
}

TEST(URI, ABackslashBeforeThePathFormatsAsASlashNotAsPartOfTheHost) {
    const FB::URI parsed("http://h\\a?b#c");
    EXPECT_EQ(parsed.domain, "h");
    EXPECT_EQ(parsed.path, "\\a");
    EXPECT_EQ(parsed.toString(true), "http://h/a?b=#c");
    EXPECT_EQ(FB::URI(parsed.toString(true)).domain, "h");
    EXPECT_EQ(parsed.toString(false), "/a?b=#c");
}

TEST(URI, AnEmptyLoginStaysBeforeAHostNameHoldingAnAt) {
    const FB::URI parsed("http://@a@b/");
    EXPECT_EQ(parsed.login, "");
    EXPECT_EQ(parsed.domain, "a@b");
    EXPECT_EQ(parsed.toString(true), "http://@a@b/");
    EXPECT_EQ(FB::URI(parsed.toString(true)).domain, "a@b");
    EXPECT_EQ(FB::URI("http://@b/").toString(true), "http://b/");
}

TEST(URI, ComparesEveryField) {
    const FB::URI base("http://u@h:81/p?a=1#f");
    EXPECT_TRUE(base == FB::URI("HTTP://u@H:81/p?a=1#f"));
    for (const char* other :
         {"https://u@h:81/p?a=1#f", "http://v@h:81/p?a=1#f", "http://u@g:81/p?a=1#f",
          "http://u@h:82/p?a=1#f", "http://u@h:81/q?a=1#f", "http://u@h:81/p?a=2#f",
          "http://u@h:81/p?a=1&b#f", "http://u@h:81/p?a=1#g"}) {
        EXPECT_FALSE(base == FB::URI(other)) << other;
    }
}

TEST(URI, AppendsPathComponentsWithOneSeparator) {
    const std::vector<std::vector<std::string>> cases = {
        {"/a/", "b", "/a/b"}, {"/a", "b", "/a/b"}, {"/a/", "/b", "/a/b"},
        {"", "b", "/b"},      {"/a", "", "/a"},
    };
    for (const auto& c : cases) {
        FB::URI uri("http://h/");
        uri.path = c[0];
        uri.appendPathComponent(c[1]);
        EXPECT_EQ(uri.path, c[2]) << c[0] << " + " << c[1];
    }
}

// A component is text as it is: a "%" in it never reads as an escape, and
// the URL made from the path, parsed again, decodes to that text.
TEST(URI, AnAppendedComponentKeepsItsPercentSignsLiteral) {
    struct Case {
        std::string component;
        std::string path;
        std::string url;
    };
    const std::vector<Case> cases = {
        {"100%2Fdone", "/files/100%252Fdone", "http://h/files/100%252Fdone"},
        {"a%2fb", "/files/a%252fb", "http://h/files/a%252fb"},
        {"%00", "/files/%2500", "http://h/files/%2500"},
        {"100%25", "/files/100%2525", "http://h/files/100%2525"},
        {"%41", "/files/%2541", "http://h/files/%2541"},
        {"50%", "/files/50%25", "http://h/files/50%25"},
        {"%zz%4", "/files/%25zz%254", "http://h/files/%25zz%254"},
        {"a b", "/files/a b", "http://h/files/a%20b"},
        {"x/y z", "/files/x/y z", "http://h/files/x/y%20z"},
        {"r\xc3\xa9~", "/files/r\xc3\xa9~", "http://h/files/r%c3%a9%7e"},
    };
    for (const Case& c : cases) {
        FB::URI uri("http://h/files");
        uri.appendPathComponent(c.component);
        EXPECT_EQ(uri.path, c.path) << c.component;
        EXPECT_EQ(uri.toString(true), c.url) << c.component;
        const FB::URI parsed(uri.toString(true));
        EXPECT_EQ(parsed.path, uri.path) << c.component;
        EXPECT_EQ(FB::URI::url_decode(parsed.path), "/files/" + c.component) << c.component;
    }
}

TEST(URI, FilenameIsTheLastPathComponent) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/a/c.txt", "c.txt"}, {"/a/", ""}, {"c", "c"}, {"", ""}};
    for (const auto& c : cases) {
        FB::URI uri("http://h/");
        uri.path = c.first;
        EXPECT_EQ(uri.filename(), c.second) << c.first;
    }
}

class LocalHosts : public ::testing::Test {
protected:
    void TearDown() override { FB::URI::resetValidLocalhost(); }
};

TEST_F(LocalHosts, OnlyRegisteredNamesAreLocal) {
    EXPECT_FALSE(FB::URI("http://localhost/").isLocalhost());
    FB::URI::registerValidLocalhost("127.0.0.1", "");
    EXPECT_TRUE(FB::URI("http://127.0.0.1:8080/").isLocalhost());
    FB::URI::resetValidLocalhost();
    EXPECT_FALSE(FB::URI("http://127.0.0.1/").isLocalhost());
}

// Each name is resolved for itself: an earlier answer for another name does
// not decide.
TEST_F(LocalHosts, EachNameIsAnsweredForItself) {
    FB::URI::registerValidLocalhost("10.1.2.3", "");
    FB::URI::registerValidLocalhost("localhost", "");
    EXPECT_FALSE(FB::URI("http://10.1.2.3/").isLocalhost());
    EXPECT_TRUE(FB::URI("http://LOCALHOST/").isLocalhost());
    EXPECT_FALSE(FB::URI("http://10.1.2.3/").isLocalhost());
}

} // namespace
