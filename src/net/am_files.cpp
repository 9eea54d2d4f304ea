/*
 * Answers GET requests with files from a document root. The route's handler cuts its prefix off
 * the request path; the rest is checked first as text, then as a resolved path on disk, and the
 * file goes out whole from memory. A failure at any of these steps ends in the same 404.
 */
#include "net/am_files.h"

#include <boost/filesystem/operations.hpp>

#include <algorithm>
#include <array>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <utility>

namespace fs = boost::filesystem;

namespace {

std::string_view content_type_of(std::string_view name) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 9> types{{
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".map", "application/json"},
      {".png", "image/png"},
      {".svg", "image/svg+xml"},
      {".woff2", "font/woff2"},
      {".ico", "image/x-icon"},
  }};
  // The match is case-sensitive and on the end of the name, so "app.js.map" is JSON, not
  // JavaScript.
  for (const auto& [suffix, type] : types)
    if (name.ends_with(suffix)) return type;
  return "application/octet-stream";
}

// Every segment a plain name: no "", ".", ".." and nothing still encoded, so that the path means
// what it says before the file system sees it.
bool plain_relative_path(std::string_view relative) {
  if (relative.empty() || relative.find_first_of("%\\") != std::string_view::npos) return false;
  std::size_t begin = 0;
  // The bound includes the size itself so that a trailing slash is caught: "a/" gives "a", then an
  // empty segment at 2, and is refused.
  while (begin <= relative.size()) {
    const std::size_t end = std::min(relative.find('/', begin), relative.size());
    const std::string_view segment = relative.substr(begin, end - begin);
    if (segment.empty() || segment == "." || segment == "..") return false;
    begin = end + 1;
  }
  return true;
}

// The file's real path when it is a regular file inside the root's real path.
std::optional<fs::path> file_inside(const fs::path& root, std::string_view relative) {
  boost::system::error_code error;
  // The root is resolved too, since a root reached through a symbolic link would otherwise never
  // be a prefix of the file's real path.
  const fs::path real_root = fs::canonical(root, error);
  if (error) return std::nullopt;
  const fs::path real_file = fs::canonical(real_root / std::string(relative), error);
  if (error || !fs::is_regular_file(real_file, error)) return std::nullopt;
  // The closing slash keeps a sibling out: "/srv/www2/x" begins with "/srv/www" but not with
  // "/srv/www/".
  const std::string inside = real_root.string() + "/";
  if (real_file.string().compare(0, inside.size(), inside) != 0) return std::nullopt;
  return real_file;
}

}  // namespace

void am_reply_file(am_response* response, const am_request* request, const fs::path& root, std::string_view relative) {
  const std::optional<fs::path> file = plain_relative_path(relative) ? file_inside(root, relative) : std::nullopt;
  std::ifstream in;
  if (file) in.open(file->string(), std::ios::binary);
  if (!in.is_open()) {
    am_reply_not_found(response, request);
    return;
  }
  std::ostringstream contents;
  // An empty file sets the fail state of contents, but str() still gives "", so the answer is an
  // empty 200.
  contents << in.rdbuf();
  response->write_header("Content-Type", content_type_of(relative));
  response->write_header("Cache-Control", "no-cache, no-store, must-revalidate");
  response->write_header("Access-Control-Allow-Origin", "*");
  response->end(contents.str());
}

api_route_t am_file_route(std::string prefix, std::function<fs::path()> root) {
  // Taken before prefix is moved from. With "/libs/" it is 6, and "/libs/a.js" leaves "a.js".
  const std::size_t skipped = prefix.size();
  api_route_t route{std::move(prefix), std::nullopt, std::nullopt, true};
  route.get = [skipped, root = std::move(root)](am_response* response, am_request* request) {
    am_reply_file(response, request, root(), request->url().substr(skipped));
  };
  return route;
}
