#include "net/peer_http.h"

#include <sys/socket.h>

#include <mutex>
#include <vector>

namespace {

struct stack_release {
  void operator()(CURLM* stack) const { curl_multi_cleanup(stack); }
};
using transfer_stack = std::unique_ptr<CURLM, stack_release>;

// A client talks to one peer, or a few; what a stack keeps beyond that would only hold the peers'
// threads.
constexpr long stack_connections = 4;

struct stack_pool {
  std::mutex mutex;
  std::vector<transfer_stack> idle;
};

// Never destroyed: a detached thread may still run a transfer while the process ends.
stack_pool& pool() {
  static auto* const the_pool = new stack_pool;
  return *the_pool;
}

// The stack used last (its connections the likeliest to be open still), or a new one; empty when
// libcurl cannot make one.
transfer_stack stack_borrow() {
  {
    stack_pool& stacks = pool();
    const std::lock_guard lock(stacks.mutex);
    if (!stacks.idle.empty()) {
      transfer_stack stack = std::move(stacks.idle.back());
      stacks.idle.pop_back();
      return stack;
    }
  }
  transfer_stack made(curl_multi_init());
  if (made) curl_multi_setopt(made.get(), CURLMOPT_MAXCONNECTS, stack_connections);
  return made;
}

void stack_give_back(transfer_stack stack) {
  stack_pool& stacks = pool();
  const std::lock_guard lock(stacks.mutex);
  stacks.idle.push_back(std::move(stack));
}

// A connection outlives its transfer now: a program the process starts meanwhile must not inherit
// it and hold it open for the peer.
curl_socket_t open_socket(void*, curlsocktype, curl_sockaddr* address) {
  return socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

// curl_easy_perform's own loop and results, on the lent stack, but the transfer set going before
// the first wait: a wait before it would find nothing to wait for, a system call for nothing.
CURLcode run_transfer(CURLM* stack) {
  for (;;) {
    int running = 0;
    CURLMcode code = curl_multi_perform(stack, &running);
    if (code == CURLM_OK && running == 0) {
      int left = 0;
      if (const CURLMsg* message = curl_multi_info_read(stack, &left)) return message->data.result;
    }
    if (code == CURLM_OK) code = curl_multi_poll(stack, nullptr, 0, 1000, nullptr);
    if (code != CURLM_OK) return code == CURLM_OUT_OF_MEMORY ? CURLE_OUT_OF_MEMORY : CURLE_BAD_FUNCTION_ARGUMENT;
  }
}

}  // namespace

void peer_handle_release::operator()(CURL* handle) const { curl_easy_cleanup(handle); }

peer_handle peer_handle_make() { return peer_handle(curl_easy_init()); }

CURLcode peer_perform(CURL* handle) {
  transfer_stack stack = stack_borrow();
  if (!stack) return CURLE_OUT_OF_MEMORY;
  curl_easy_setopt(handle, CURLOPT_OPENSOCKETFUNCTION, &open_socket);
  const CURLMcode added = curl_multi_add_handle(stack.get(), handle);
  if (added != CURLM_OK) {
    stack_give_back(std::move(stack));
    return added == CURLM_OUT_OF_MEMORY ? CURLE_OUT_OF_MEMORY : CURLE_FAILED_INIT;
  }
  const CURLcode result = run_transfer(stack.get());
  curl_multi_remove_handle(stack.get(), handle);
  stack_give_back(std::move(stack));
  return result;
}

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
