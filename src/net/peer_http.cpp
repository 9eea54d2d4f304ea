#include "net/peer_http.h"

void peer_handle_release::operator()(CURL* handle) const { curl_easy_cleanup(handle); }

peer_handle peer_handle_make() { return peer_handle(curl_easy_init()); }

std::size_t peer_collect(char* data, std::size_t size, std::size_t count, void* text) {
  auto* into = static_cast<peer_text*>(text);
  if (!into) return 0;
  const std::size_t length = size * count;
  if (length > into->limit - into->text.size()) {
    into->overflow = true;
    return 0;
  }
  into->text.append(data, length);
  return length;
}

std::string peer_quote(const std::string& text) {
  if (text.size() <= peer_quote_limit) return text;
  std::size_t end = peer_quote_limit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}
