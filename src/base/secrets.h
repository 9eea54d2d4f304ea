// What of a request's text is a credential, and texts with their credentials hidden: for whatever
// writes or publishes a request's text (the log, the journals, the error answers every WebSocket
// client is sent). Stateless; callable from any thread.
#pragma once

#include <string>
#include <string_view>

// What stands in for a hidden value.
inline constexpr std::string_view hidden_value = "<hidden>";

// Whether a name in lower case names a credential: "cookie" and "set-cookie", any name holding
// "token", "key", "secret", "password", "session" or "auth", and any name with "pass", "passwd" or
// "pwd" as a whole part between characters other than letters and digits ("pwd", "x-pwd",
// "user_pass"), which inside a longer word ("compass", "passenger") say nothing.
bool is_secret_name(std::string_view lower_name);

// The text with the password of every "scheme://user:password@" written as "<hidden>".
std::string with_uri_passwords_hidden(std::string_view text);

// A JSON text, whole, broken or cut short, as it may be shown: the value of every member whose name
// is a credential's written as "<hidden>" (quoted), and URI passwords hidden. A member is a name,
// bare or quoted in double or single quotes, then ':' (or '=', as a form body posted as JSON has
// it); its value ends with its closing quote or bracket, a bare one at the next ',', '}', ']', '&'
// or line break, and one cut short with the text.
std::string with_json_secrets_hidden(std::string_view text);
