// The multipart field lookup, rule by rule.
#include "net/mg_utils.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

// One table of forms runs through a single lookup: content type, body and field name go in, and
// the field's content or nothing comes out. The helpers assemble multipart bodies as text, one
// part at a time, and rows join them with the closing line. The boundary b0 named here is spelled
// out again in the part and closing texts, so the three must change together.
constexpr const char* form_type = "multipart/form-data; boundary=b0";

// Each header line must bring its own CRLF, because the one added after the headers is the blank
// line that ends them. The CRLF after the content belongs to the next delimiter, so a part built
// with "12" is expected to read back as "12" without it.
std::string part(const std::string& headers, const std::string& content) {
  return "--b0\r\n" + headers + "\r\n" + content + "\r\n";
}

// The parameters go in as given, quotes included, which lets rows write unquoted or blank ones.
// The line ends in CRLF so that further header lines can be appended to it.
std::string disposition(const std::string& parameters) { return "Content-Disposition: form-data; " + parameters + "\r\n"; }

// It has no leading CRLF because a part already ends in one.
const std::string closing = "--b0--\r\n";

struct form_case {
  const char* what;
  std::string content_type;
  std::string body;
  std::string field;
  // Nothing means the field was not found; an empty string means it is present without content.
  std::optional<std::string> expected;
};

}  // namespace

TEST(mg_form_value, follows_the_multipart_rules) {
  const std::string two_values = part(disposition("name=\"value\""), "first") + part(disposition("name=\"value\""), "second");
  // The disposition line plus nine extra ones make ten. One row then looks for field b in the
  // well-formed part behind these headers and expects nothing, so the search must end there, not
  // skip to the next part.
  const std::string ten_headers = [] {
    std::string headers = disposition("name=\"value\"");
    for (int i = 0; i < 9; ++i) headers += "X-Extra: " + std::to_string(i) + "\r\n";
    return headers;
  }();
  // One line fewer, 1 + 8 = 9, is still accepted, which pins the limit from below.
  const std::string nine_headers = [] {
    std::string headers = disposition("name=\"value\"");
    for (int i = 0; i < 8; ++i) headers += "X-Extra: " + std::to_string(i) + "\r\n";
    return headers;
  }();
  // Rows that expect nothing mostly keep a findable field in the body, so that the one broken rule
  // decides. The rows for 70 and 71 characters write their delimiters by hand, since the part
  // helper is fixed to b0.
  const std::vector<form_case> cases{
      {"a quoted name", form_type, part(disposition("name=\"value\""), "12") + closing, "value", "12"},
      {"an unquoted name", form_type, part(disposition("name=value"), "12") + closing, "value", "12"},
      {"the first of two wins", form_type, two_values + closing, "value", "first"},
      {"an empty field is present", form_type, part(disposition("name=\"value\""), "") + closing, "value", ""},
      {"names differ in case", form_type, part(disposition("name=\"Value\""), "1") + closing, "value", std::nullopt},
      {"header name in any case", form_type, part("CONTENT-disposition: form-data; name=\"value\"\r\n", "1") + closing,
       "value", "1"},
      {"a file field", form_type, part(disposition("name=\"value\"; filename=\"a.txt\"") + "Content-Type: text/plain\r\n",
                                       "line 1\r\nline 2") + closing,
       "value", "line 1\r\nline 2"},
      {"a semicolon inside a quoted file name", form_type,
       part(disposition("name=\"file\"; filename=\"a; name=value; b\""), "wrong") + part(disposition("name=\"value\""), "right") +
           closing,
       "value", "right"},
      {"blanks and tabs around the header value and its parameters", form_type,
       part("Content-Disposition:\t form-data \t;\t name \t= \t\"value\"\t \r\n", "8") + closing, "value", "8"},
      {"a parameter of blanks only ends the search", form_type, part(disposition(" \t ; name=\"value\""), "8") + closing,
       "value", std::nullopt},
      {"a quoted name holding a semicolon", form_type, part(disposition("name=\"a;b\""), "6") + closing, "a;b", "6"},
      {"content kept byte for byte", form_type, part(disposition("name=\"value\""), "  7 \t") + closing, "value", "  7 \t"},
      {"a later field", form_type, part(disposition("name=\"a\""), "1") + part(disposition("name=\"value\""), "2") + closing,
       "value", "2"},
      {"preamble skipped", form_type, "ignored text\r\n" + part(disposition("name=\"value\""), "3") + closing, "value", "3"},
      {"quoted boundary", "multipart/form-data; boundary=\"b0\"", part(disposition("name=\"value\""), "4") + closing,
       "value", "4"},
      {"boundary without blank", "multipart/form-data;boundary=b0", part(disposition("name=\"value\""), "5") + closing,
       "value", "5"},
      {"no boundary", "multipart/form-data", part(disposition("name=\"value\""), "1") + closing, "value", std::nullopt},
      {"empty boundary", "multipart/form-data; boundary=", part(disposition("name=\"value\""), "1") + closing, "value",
       std::nullopt},
      {"boundary of 71 characters", "multipart/form-data; boundary=" + std::string(71, 'q'),
       "--" + std::string(71, 'q') + "\r\n" + disposition("name=\"value\"") + "\r\n1\r\n--" + std::string(71, 'q') + "--",
       "value", std::nullopt},
      {"boundary of 70 characters", "multipart/form-data; boundary=" + std::string(70, 'q'),
       "--" + std::string(70, 'q') + "\r\n" + disposition("name=\"value\"") + "\r\n1\r\n--" + std::string(70, 'q') + "--",
       "value", "1"},
      {"parameters after the boundary", "multipart/form-data; boundary=b0; charset=utf-8",
       part(disposition("name=\"value\""), "1") + closing, "value", std::nullopt},
      {"not multipart", "application/x-www-form-urlencoded", "value=1", "value", std::nullopt},
      {"empty body", form_type, "", "value", std::nullopt},
      {"nine header lines", form_type, part(nine_headers, "9") + closing, "value", "9"},
      {"ten header lines end the search", form_type, part(ten_headers, "10") + part(disposition("name=\"b\""), "1") + closing,
       "b", std::nullopt},
      {"earlier fields still found", form_type, part(disposition("name=\"a\""), "1") + part(ten_headers, "10") + closing,
       "a", "1"},
      {"part without blank line", form_type, "--b0\r\n" + disposition("name=\"value\"") + "1\r\n" + closing, "value",
       std::nullopt},
      {"part shorter than four bytes", form_type, "--b0\r\nab\r\n" + part(disposition("name=\"value\""), "1") + closing,
       "value", std::nullopt},
      {"no closing boundary", form_type, "--b0\r\n" + disposition("name=\"value\"") + "\r\n1", "value", std::nullopt},
  };
  // A failed row does not stop the others, and its description tells which one it was.
  for (const auto& c : cases) EXPECT_EQ(mg_form_value(c.content_type, c.body, c.field), c.expected) << c.what;
}
